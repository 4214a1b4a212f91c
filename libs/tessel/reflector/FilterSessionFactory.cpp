#include "tessel/reflector/FilterSessionFactory.h"

#include "tessel/reflector/ReflectServer.h"
#include "tessel/syslog/SysLog.h"

namespace tessel {

namespace {

// What-codes of the control messages: "!Pc" plus one character.
const uint32 FILTER_COMMAND_PUT_BANS         = 0x2150633B;  // '!Pc;'
const uint32 FILTER_COMMAND_REMOVE_BANS      = 0x2150633C;  // '!Pc<'
const uint32 FILTER_COMMAND_PUT_REQUIRES     = 0x21506340;  // '!Pc@'
const uint32 FILTER_COMMAND_REMOVE_REQUIRES  = 0x21506341;  // '!PcA'

const char * const FILTER_PATTERN_FIELD = "!SnKy";

} // namespace

FilterSessionFactory::FilterSessionFactory(const ReflectSessionFactoryRef & slave, uint32 maxSessionsPerHost, uint32 totalMaxSessions)
   : ProxySessionFactory(slave)
   , _requestingSession(nullptr)
   , _maxSessionsPerHost(maxSessionsPerHost)
   , _totalMaxSessions(totalMaxSessions)
{
   // empty
}

FilterSessionFactory::~FilterSessionFactory()
{
   // empty
}

bool FilterSessionFactory::MatchesAny(const Hashtable<String, StringMatcherRef> & table, const char * text, const String ** optRetPattern)
{
   for (HashtableIterator<String, StringMatcherRef> iter(table, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const StringMatcher * m = iter.GetValue().GetObjectPointer();
      if ((m) && (m->Match(text)))
      {
         if (optRetPattern) *optRetPattern = &iter.GetKey();
         return true;
      }
   }
   return false;
}

AbstractReflectSessionRef FilterSessionFactory::CreateSession(const String & clientAddress, const IPAddressAndPort & factoryInfo)
{
   const char * client = clientAddress.Cstr();
   const Hashtable<String, AbstractReflectSessionRef> & sessions = GetSessions();

   if (sessions.GetNumItems() >= _totalMaxSessions)
   {
      LogTime(TESSEL_LOG_DEBUG, "Connection from [%s] refused (all %u sessions slots are in use).\n", client, _totalMaxSessions);
      return AbstractReflectSessionRef();
   }

   if (_maxSessionsPerHost != 0xFFFFFFFF)
   {
      uint32 count = 0;
      for (HashtableIterator<String, AbstractReflectSessionRef> iter(sessions, HTIT_FLAG_NOREGISTER); (iter.HasData()) && (count < _maxSessionsPerHost); iter++)
      {
         if (iter.GetValue()->GetHostName() == clientAddress) count++;
      }
      if (count >= _maxSessionsPerHost)
      {
         LogTime(TESSEL_LOG_DEBUG, "Connection from [%s] refused (host already has %u sessions open).\n", client, _maxSessionsPerHost);
         return AbstractReflectSessionRef();
      }
   }

   ReflectSessionFactory * slave = GetSlaveFactory().GetObjectPointer();
   if (slave == nullptr) return AbstractReflectSessionRef();

   if ((_requires.HasItems()) && (MatchesAny(_requires, client, nullptr) == false))
   {
      LogTime(TESSEL_LOG_DEBUG, "Connection from [%s] does not match any require pattern, access denied.\n", client);
      return AbstractReflectSessionRef();
   }

   const String * banPattern = nullptr;
   if (MatchesAny(_bans, client, &banPattern))
   {
      LogTime(TESSEL_LOG_DEBUG, "Connection from [%s] matches ban pattern [%s], access denied.\n", client, banPattern->Cstr());
      return AbstractReflectSessionRef();
   }

   AbstractReflectSessionRef ret = slave->CreateSession(clientAddress, factoryInfo);
   if (ret)
   {
      if (_inputPolicy)  ret->SetInputPolicy(_inputPolicy);
      if (_outputPolicy) ret->SetOutputPolicy(_outputPolicy);
   }
   return ret;
}

void FilterSessionFactory::MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msg, void *)
{
   if (!msg) return;

   const uint32 what = msg->what;
   if ((what != FILTER_COMMAND_PUT_BANS) && (what != FILTER_COMMAND_REMOVE_BANS) && (what != FILTER_COMMAND_PUT_REQUIRES) && (what != FILTER_COMMAND_REMOVE_REQUIRES)) return;

   _requestingSession = &from;
   const String * pattern;
   for (uint32 i = 0; msg->FindString(FILTER_PATTERN_FIELD, i, &pattern).IsOK(); i++)
   {
      switch(what)
      {
         case FILTER_COMMAND_PUT_BANS:        (void) PutBanPattern(*pattern);               break;
         case FILTER_COMMAND_REMOVE_BANS:     RemoveMatchingBanPatterns(*pattern);          break;
         case FILTER_COMMAND_PUT_REQUIRES:    (void) PutRequirePattern(*pattern);           break;
         case FILTER_COMMAND_REMOVE_REQUIRES: RemoveMatchingRequirePatterns(*pattern);      break;
      }
   }
   _requestingSession = nullptr;
}

status_t FilterSessionFactory::PutPatternAux(Hashtable<String, StringMatcherRef> & table, const String & pattern, const char * verb)
{
   if (table.ContainsKey(pattern)) return B_NO_ERROR;

   StringMatcherRef matcher = GetStringMatcherFromPool();
   if (!matcher) TRETURN_OUT_OF_MEMORY;
   (void) matcher->SetPattern(pattern, true);   // a pattern that does not compile is kept and matches nothing

   TRETURN_ON_ERROR(table.Put(pattern, matcher));

   if (_requestingSession) LogTime(TESSEL_LOG_DEBUG, "Session [%s/%s] is %s [%s] on port %u\n", _requestingSession->GetHostName().Cstr(), _requestingSession->GetSessionIDString().Cstr(), verb, pattern.Cstr(), _requestingSession->GetPort());
   return B_NO_ERROR;
}

status_t FilterSessionFactory::RemovePatternAux(Hashtable<String, StringMatcherRef> & table, const String & pattern, const char * what)
{
   if (table.ContainsKey(pattern) == false) return B_DATA_NOT_FOUND;

   if (_requestingSession) LogTime(TESSEL_LOG_DEBUG, "Session [%s/%s] is removing %s [%s] on port %u\n", _requestingSession->GetHostName().Cstr(), _requestingSession->GetSessionIDString().Cstr(), what, pattern.Cstr(), _requestingSession->GetPort());
   return table.Remove(pattern);
}

void FilterSessionFactory::RemoveMatchingPatternsAux(Hashtable<String, StringMatcherRef> & table, const String & expression, bool bans)
{
   StringMatcher matcher;
   (void) matcher.SetPattern(expression, true);

   for (HashtableIterator<String, StringMatcherRef> iter(table); iter.HasData(); iter++)
   {
      if (matcher.Match(iter.GetKey().Cstr()))
      {
         const String pattern = iter.GetKey();   // the entry and its key go away during the removal
         (void) (bans ? RemoveBanPattern(pattern) : RemoveRequirePattern(pattern));
      }
   }
}

status_t FilterSessionFactory::PutBanPattern(const String & pattern)     {return PutPatternAux(_bans, pattern, "banning");}
status_t FilterSessionFactory::PutRequirePattern(const String & pattern) {return PutPatternAux(_requires, pattern, "requiring");}
status_t FilterSessionFactory::RemoveBanPattern(const String & pattern)     {return RemovePatternAux(_bans, pattern, "ban");}
status_t FilterSessionFactory::RemoveRequirePattern(const String & pattern) {return RemovePatternAux(_requires, pattern, "requirement");}
void FilterSessionFactory::RemoveMatchingBanPatterns(const String & expression)     {RemoveMatchingPatternsAux(_bans, expression, true);}
void FilterSessionFactory::RemoveMatchingRequirePatterns(const String & expression) {RemoveMatchingPatternsAux(_requires, expression, false);}

} // namespace tessel
