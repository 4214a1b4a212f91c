#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/Directory.h"
#include "vexa/db/PolicyPassword.h"
#include "vexa/settings/SettingsFiles.h"

namespace vexa {

using namespace tessel;

static const char KEPT_PASSWORD_TAG[] = "pbkdf2-sha256$";
static const uint32 SALT_BYTES = 16;
static const uint32 HASH_BYTES = 32;
static const uint32 MIN_ITERATIONS = 1000;
static const uint32 SECRET_BYTES = MACHINE_SECRET_BYTES;
static const char SECRET_FILE_NAME[] = "machine_secret";

static String ToHex(const uint8 * bytes, uint32 numBytes)
{
   static const char digits[] = "0123456789abcdef";
   String ret;
   if (ret.EnsureBufferSize(2 * numBytes + 1, false).IsError()) return ret;
   for (uint32 i = 0; i < numBytes; i++) {ret += digits[bytes[i] >> 4]; ret += digits[bytes[i] & 0x0F];}
   return ret;
}

static int HexDigit(char c)
{
   if ((c >= '0') && (c <= '9')) return c - '0';
   if ((c >= 'a') && (c <= 'f')) return c - 'a' + 10;
   return -1;
}

// Reads exactly (numBytes) bytes of lower-case hex from (text); false otherwise.
static bool FromHex(const char * text, uint32 textLength, uint8 * out, uint32 numBytes)
{
   if (textLength != 2 * numBytes) return false;
   for (uint32 i = 0; i < numBytes; i++)
   {
      const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
      if ((hi < 0) || (lo < 0)) return false;
      out[i] = static_cast<uint8>((hi << 4) | lo);
   }
   return true;
}

// The parts of a verifier, or false when (text) is not one.
static bool ParseKeptPassword(const String & text, uint32 & iterations, uint8 * salt, uint8 * hash)
{
   if (text.StartsWith(KEPT_PASSWORD_TAG) == false) return false;
   const char * p = text.Cstr() + sizeof(KEPT_PASSWORD_TAG) - 1;
   const char * end = text.Cstr() + text.Length();

   uint64 n = 0;
   const char * digits = p;
   while ((p < end) && (*p >= '0') && (*p <= '9') && (p - digits < 9)) n = n * 10 + static_cast<uint64>(*p++ - '0');
   if ((p == digits) || (p >= end) || (*p != '$')) return false;
   if ((n < MIN_ITERATIONS) || (n > POLICY_PASSWORD_MAX_ITERATIONS)) return false;
   iterations = static_cast<uint32>(n);
   p++;

   const char * dollar = static_cast<const char *>(memchr(p, '$', static_cast<size_t>(end - p)));
   if (dollar == nullptr) return false;
   if (FromHex(p, static_cast<uint32>(dollar - p), salt, SALT_BYTES) == false) return false;
   p = dollar + 1;
   return FromHex(p, static_cast<uint32>(end - p), hash, HASH_BYTES);
}

static bool Pbkdf2(const String & typed, const uint8 * salt, uint32 iterations, uint8 * hash)
{
   return PKCS5_PBKDF2_HMAC(typed.Cstr(), static_cast<int>(typed.Length()), salt, static_cast<int>(SALT_BYTES), static_cast<int>(iterations), EVP_sha256(), static_cast<int>(HASH_BYTES), hash) == 1;
}

bool IsKeptPasswordForm(const String & text)
{
   uint32 iterations;
   uint8 salt[SALT_BYTES], hash[HASH_BYTES];
   return ParseKeptPassword(text, iterations, salt, hash);
}

status_t MakeKeptPassword(const String & typed, String & retKept)
{
   if (typed.IsEmpty()) {retKept.Clear(); return B_NO_ERROR;}

   uint8 salt[SALT_BYTES], hash[HASH_BYTES];
   if ((RAND_bytes(salt, sizeof(salt)) != 1) || (Pbkdf2(typed, salt, POLICY_PASSWORD_ITERATIONS, hash) == false)) return B_ERROR;

   char count[16];
   snprintf(count, sizeof(count), "%u$", static_cast<unsigned>(POLICY_PASSWORD_ITERATIONS));
   String kept(KEPT_PASSWORD_TAG);
   kept += count;
   kept += ToHex(salt, sizeof(salt));
   kept += '$';
   kept += ToHex(hash, sizeof(hash));
   OPENSSL_cleanse(hash, sizeof(hash));
   retKept.SwapContents(kept);
   return B_NO_ERROR;
}

status_t GetKeptPasswordForm(const String & text, String & retKept)
{
   if ((text.IsEmpty()) || (IsKeptPasswordForm(text))) {retKept = text; return B_NO_ERROR;}
   return MakeKeptPassword(text, retKept);
}

bool CheckPolicyPassword(const String & typed, const String & kept)
{
   uint32 iterations;
   uint8 salt[SALT_BYTES], hash[HASH_BYTES], computed[HASH_BYTES];
   if (ParseKeptPassword(kept, iterations, salt, hash) == false) return false;
   if (Pbkdf2(typed, salt, iterations, computed) == false) return false;
   const bool ret = (CRYPTO_memcmp(hash, computed, HASH_BYTES) == 0);
   OPENSSL_cleanse(computed, sizeof(computed));
   return ret;
}

// Reads the secret file when it is a regular file of ours, private and of
// the right size.
static bool ReadSecretFile(const String & path, uint8 * secret)
{
   const int fd = open(path.Cstr(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
   if (fd < 0) return false;
   struct stat st;
   bool ok = (fstat(fd, &st) == 0) && (S_ISREG(st.st_mode)) && (st.st_uid == geteuid()) && ((st.st_mode & 077) == 0) && (st.st_size == static_cast<off_t>(SECRET_BYTES));
   if (ok) ok = (read(fd, secret, SECRET_BYTES) == static_cast<ssize_t>(SECRET_BYTES));
   close(fd);
   return ok;
}

// Makes the secret file. O_EXCL: two processes starting together must not
// both write; the loser reads what the winner wrote.
static bool MakeSecretFile(const String & path, uint8 * secret)
{
   if (RAND_bytes(secret, static_cast<int>(SECRET_BYTES)) != 1) return false;
   char suffix[32];
   snprintf(suffix, sizeof(suffix), ".new.%ld", static_cast<long>(getpid()));
   const String tempPath = path + suffix;
   (void) unlink(tempPath.Cstr());
   const int fd = open(tempPath.Cstr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
   if (fd < 0) return false;
   const bool ok = (write(fd, secret, SECRET_BYTES) == static_cast<ssize_t>(SECRET_BYTES)) && (fsync(fd) == 0);
   close(fd);
   // link() rather than rename(): it fails when another process made the file first.
   if ((ok == false) || (link(tempPath.Cstr(), path.Cstr()) != 0))
   {
      (void) unlink(tempPath.Cstr());
      return ReadSecretFile(path, secret);
   }
   (void) unlink(tempPath.Cstr());
   return true;
}

void GetMachineSecret(uint8 * retSecret)
{
   DirectoryRef folder = GetSettingsFolder(String(), true);
   if (folder)
   {
      String path(folder->GetPath());
      if (path.EndsWith('/') == false) path += '/';
      path += SECRET_FILE_NAME;
      errno = 0;
      if (ReadSecretFile(path, retSecret)) return;
      if ((errno == ENOENT) && (MakeSecretFile(path, retSecret))) return;
   }

   static std::once_flag once;
   static uint8 processSecret[SECRET_BYTES];
   std::call_once(once, [] {
      if (RAND_bytes(processSecret, static_cast<int>(SECRET_BYTES)) != 1) memset(processSecret, 0, sizeof(processSecret));
      LogTime(TESSEL_LOG_WARNING, "No private secret file in the settings folder: remembered access-policy choices last until the program ends\n");
   });
   memcpy(retSecret, processSecret, SECRET_BYTES);
}

String GetRememberedPasswordToken(const String & kept)
{
   if (kept.IsEmpty()) return String();
   uint8 secret[SECRET_BYTES];
   GetMachineSecret(secret);
   uint8 mac[EVP_MAX_MD_SIZE];
   unsigned int macLength = 0;
   const bool ok = (HMAC(EVP_sha256(), secret, static_cast<int>(SECRET_BYTES), reinterpret_cast<const uint8 *>(kept.Cstr()), kept.Length(), mac, &macLength) != nullptr);
   OPENSSL_cleanse(secret, sizeof(secret));
   return ok ? ToHex(mac, macLength) : String();
}

} // namespace vexa
