#ifndef VEXA_DB_POLICYPASSWORD_H
#define VEXA_DB_POLICYPASSWORD_H

// The kept form of access-policy passwords and the remembered token of a
// kept password. A password is never stored, archived, sent or shown as
// typed: records carry a salted verifier, and windows remember a token of
// that verifier keyed with a secret of this computer, so a copied
// preference file reveals nothing that works elsewhere.
//
// Kept form: "pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex
// digits>" (PBKDF2 with HMAC-SHA-256, a random 16-byte salt). One form for
// every part of the system that makes or checks kept passwords.

#include "tessel/util/String.h"

namespace vexa {

// The work factor of new verifiers. Verifiers of other counts (from 1,000 up
// to POLICY_PASSWORD_MAX_ITERATIONS) are still checked with their own count.
enum {POLICY_PASSWORD_ITERATIONS = 210000};

// The largest work factor a verifier may name: a project file naming more
// would make every check a denial of service.
enum {POLICY_PASSWORD_MAX_ITERATIONS = 10000000};

// True when (text) is a verifier in the kept form (with sane parameters).
bool IsKeptPasswordForm(const tessel::String & text);

// A new verifier of (typed), with a fresh random salt; the empty text for an
// empty password. "Error" when no random salt or hash can be had.
tessel::status_t MakeKeptPassword(const tessel::String & typed, tessel::String & retKept);

// (text) as a verifier: itself when it is one already (or empty), otherwise
// the verifier of (text) taken as a password typed in an older project.
tessel::status_t GetKeptPasswordForm(const tessel::String & text, tessel::String & retKept);

// Whether (typed) is the password of the verifier (kept), compared in
// constant time. False for anything that is not a verifier.
bool CheckPolicyPassword(const tessel::String & typed, const tessel::String & kept);

// HMAC-SHA-256 of (kept) keyed with this computer's secret, as 64 lower-case
// hex digits; empty for an empty input. See GetMachineSecret().
tessel::String GetRememberedPasswordToken(const tessel::String & kept);

enum {MACHINE_SECRET_BYTES = 32};

// Writes this computer's 32-byte secret into (retSecret): the file "machine_secret" in the settings
// folder, made on first use with random bytes and mode 0600. A file that is
// a symbolic link, not ours, readable by others or of another size is not
// used. When no secret can be read or made, a random secret for the life of
// the process stands in (remembered choices then last until the program
// ends), with one warning in the log.
void GetMachineSecret(tessel::uint8 * retSecret);

} // namespace vexa

#endif
