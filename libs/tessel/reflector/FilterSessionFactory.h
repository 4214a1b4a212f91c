#ifndef TESSEL_REFLECTOR_FILTERSESSIONFACTORY_H
#define TESSEL_REFLECTOR_FILTERSESSIONFACTORY_H

#include "tessel/reflector/ReflectSessionFactory.h"
#include "tessel/regex/StringMatcher.h"

namespace tessel {

// Guards a listening port: it wraps another factory (its slave) and lets the
// slave make a session only for connections that pass its tests: a limit on
// the server's sessions in total, a limit on sessions per client address, an
// optional list of address patterns a client must match (require patterns)
// and a list it must not match (ban patterns). Every session it lets in can
// be given an input and an output I/O policy.
//
// Control messages change the pattern lists; each string of their field
// "!SnKy" is one pattern, and the what-code says what to do with it:
// '!Pc;' (0x2150633B) PutBanPattern(), '!Pc<' (0x2150633C)
// RemoveMatchingBanPatterns(), '!Pc@' (0x21506340) PutRequirePattern(),
// '!PcA' (0x21506341) RemoveMatchingRequirePatterns().
//
//    FilterSessionFactory * f = new FilterSessionFactory(slave, 4, 100);
//    (void) f->PutBanPattern("::ffff:10.*");
//    server.PutAcceptFactory(port, ReflectSessionFactoryRef(f));
//
// Patterns are wildcard patterns ("*", "?", character classes, comma lists,
// a leading "~" to negate) that must match the whole client address text as the server gives
// it to CreateSession() (the peer address in its IPv6 text form, e.g.
// "::ffff:192.168.1.5"). Sessions of the server change the lists at run time
// with those control messages. Runs on the server's loop thread only.
class FilterSessionFactory : public ProxySessionFactory, private CountedObject<FilterSessionFactory>
{
public:
   // (maxSessionsPerHost) of 0xFFFFFFFF means no per-host limit;
   // (totalMaxSessions) is compared with the server's whole session count.
   FilterSessionFactory(const ReflectSessionFactoryRef & slave, uint32 maxSessionsPerHost, uint32 totalMaxSessions);
   virtual ~FilterSessionFactory();

   // The admission test: a null result refuses the connection (with one
   // debug-level log line naming the client, except when there is no slave).
   // A session the slave makes gets this factory's policies, when set.
   virtual AbstractReflectSessionRef CreateSession(const String & clientAddress, const IPAddressAndPort & factoryInfo);

   // Obeys the control messages described above, whoever sends them; results are not
   // reported back. Other what-codes and a null message are ignored.
   virtual void MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msg, void * userData);

   // Adds a pattern; success without change when the same text is there. A
   // pattern that does not compile is kept and matches nothing.
   // B_OUT_OF_MEMORY when the matcher or the table entry cannot be had.
   status_t PutBanPattern(const String & pattern);
   status_t PutRequirePattern(const String & pattern);

   // Removes the entry whose text equals (pattern); B_DATA_NOT_FOUND when none does.
   status_t RemoveBanPattern(const String & pattern);
   status_t RemoveRequirePattern(const String & pattern);

   // Removes every entry whose pattern text (expression), itself read as a
   // wildcard pattern, matches: "*" empties the table.
   void RemoveMatchingBanPatterns(const String & expression);
   void RemoveMatchingRequirePatterns(const String & expression);

   // Pattern text -> compiled matcher, in insertion order.
   const Hashtable<String, StringMatcherRef> & GetBanPatterns() const {return _bans;}
   const Hashtable<String, StringMatcherRef> & GetRequirePatterns() const {return _requires;}

   uint32 GetMaxSessionsPerHost() const {return _maxSessionsPerHost;}
   uint32 GetTotalMaxSessions() const {return _totalMaxSessions;}

   // The policies given to every session let in from now on (null: none).
   void SetInputPolicy(const AbstractSessionIOPolicyRef & policy) {_inputPolicy = policy;}
   void SetOutputPolicy(const AbstractSessionIOPolicyRef & policy) {_outputPolicy = policy;}
   const AbstractSessionIOPolicyRef & GetInputPolicy() const {return _inputPolicy;}
   const AbstractSessionIOPolicyRef & GetOutputPolicy() const {return _outputPolicy;}

private:
   status_t PutPatternAux(Hashtable<String, StringMatcherRef> & table, const String & pattern, const char * verb);
   status_t RemovePatternAux(Hashtable<String, StringMatcherRef> & table, const String & pattern, const char * what);
   void RemoveMatchingPatternsAux(Hashtable<String, StringMatcherRef> & table, const String & expression, bool bans);
   static bool MatchesAny(const Hashtable<String, StringMatcherRef> & table, const char * text, const String ** optRetPattern);

   Hashtable<String, StringMatcherRef> _bans;
   Hashtable<String, StringMatcherRef> _requires;
   AbstractReflectSession * _requestingSession;   // only for log lines, while a control message is handled
   AbstractSessionIOPolicyRef _inputPolicy;
   AbstractSessionIOPolicyRef _outputPolicy;
   uint32 _maxSessionsPerHost;
   uint32 _totalMaxSessions;
};

typedef Ref<FilterSessionFactory> FilterSessionFactoryRef;

} // namespace tessel

#endif
