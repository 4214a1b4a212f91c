#include "vexa/osc/OSCAddressSpace.h"

#include "tessel/syslog/SysLog.h"

using namespace tessel;

namespace vexa {

namespace {

void Charge(uint32 & budget, size_t steps) {budget = (steps >= budget) ? 0 : (budget - static_cast<uint32>(steps));}

// The pattern matcher proper. Every step, and every character a set or list
// scan looks at, is charged to (budget); at zero the match fails, so that a
// pattern of many '*' against long names cannot take exponential time.
bool MatchAux(const char * p, const char * n, uint32 & budget)
{
   while (true)
   {
      if (budget == 0) return false;
      budget--;

      const char c = *p;
      switch (c)
      {
         case '\0':
            return (*n == '\0');

         case '*':
         {
            const char * rest = p + 1;
            while (*rest == '*') rest++;
            if (*rest == '\0') return true;
            for (const char * s = n; ; s++)   // shortest run first
            {
               if (MatchAux(rest, s, budget)) return true;
               if ((*s == '\0') || (budget == 0)) return false;
            }
         }

         case '?':
            if (*n == '\0') return false;
            p++;
            n++;
         break;

         case '[':
         {
            const char * q = p + 1;
            const bool negate = (*q == '!');
            if (negate) q++;
            const char * close = strchr(q, ']');
            if (close == nullptr)
            {
               LogTime(TESSEL_LOG_WARNING, "Unterminated [ in pattern \".../%s/...\"\n", p);
               return false;
            }
            Charge(budget, static_cast<size_t>(close - p));
            if (*n == '\0') return false;

            bool found = false;
            for (const char * m = q; m < close; )
            {
               if ((m[1] == '-') && (m + 2 < close))
               {
                  const signed char x = static_cast<signed char>(*n);
                  if ((x >= static_cast<signed char>(m[0])) && (x <= static_cast<signed char>(m[2]))) found = true;
                  m += 3;
               }
               else
               {
                  if (*m == *n) found = true;
                  m++;
               }
            }
            if (found == negate) return false;
            p = close + 1;
            n++;
         }
         break;

         case '{':
         {
            const char * close = strchr(p + 1, '}');
            if (close == nullptr)
            {
               LogTime(TESSEL_LOG_WARNING, "Unterminated { in pattern \".../%s/...\"\n", p);
               return false;
            }
            for (const char * alt = p + 1; ; )
            {
               const char * altEnd = alt;
               while ((altEnd < close) && (*altEnd != ',')) altEnd++;
               const size_t length = static_cast<size_t>(altEnd - alt);
               Charge(budget, length);
               if ((strncmp(alt, n, length) == 0) && (MatchAux(close + 1, n + length, budget))) return true;
               if ((altEnd >= close) || (budget == 0)) return false;
               alt = altEnd + 1;
            }
         }

         case ']': case '}':
            LogTime(TESSEL_LOG_WARNING, "Spurious %c in pattern \".../%s/...\"\n", c, p);
         return false;

         case '\\':
            if ((p[1] == '\0') || (*n != p[1])) return false;
            p += 2;
            n++;
         break;

         default:
            if (*n != c) return false;
            p++;
            n++;
         break;
      }
   }
}

bool PatternMatchWithBudget(const char * pattern, const char * name, uint32 & budget)
{
   if (pattern == nullptr) return (name[0] == '\0');
   if (strnlen(pattern, OSC_MAX_PATTERN_LENGTH + 1) > OSC_MAX_PATTERN_LENGTH) return false;
   return MatchAux(pattern, name, budget);
}

} // namespace

bool OSCPatternMatch(const char * pattern, const char * name)
{
   uint32 budget = OSC_PATTERN_MATCH_STEP_LIMIT;
   return PatternMatchWithBudget(pattern, name, budget);
}

bool DoesOSCPatternContainWildCardCharacters(const char * pattern) {return strpbrk(pattern, "?*[]{}") != nullptr;}

ObjectPool<OSCCallbackList> & GetOSCCallbackListPool()
{
   static ObjectPool<OSCCallbackList> _pool;
   return _pool;
}

OSCCallbackListRef OSCContainer::AllocCallbackListNode(OSCMethodCallback callback, void * context, const OSCCallbackListRef & next)
{
   OSCCallbackListRef ret(GetOSCCallbackListPool().ObtainObject());
   if (!ret)
   {
      TWARN_OUT_OF_MEMORY;
      return ret;
   }
   ret->_callback = callback;
   ret->_context  = context;
   ret->_next     = next;
   return ret;
}

bool OSCContainer::GetAddressString(char * buf, int32 size) const
{
   if (size <= 1) return false;
   const int32 length = GetAddressStringAux(buf, size - 1);
   if (length > size - 1)
   {
      LogTime(TESSEL_LOG_ERROR, "Address string too long (room for %d chars; need %d)\n", size, length + 1);
      buf[0] = '\0';
      return false;
   }
   return true;
}

int32 OSCContainer::GetAddressStringAux(char * buf, int32 room) const
{
   if (_parent == nullptr)
   {
      if (room >= 1)
      {
         buf[0] = '/';
         buf[1] = '\0';
      }
      return 1;
   }
   const int32 parentLength = _parent->GetAddressStringAux(buf, room);
   const int32 total = parentLength + static_cast<int32>(_name.Length()) + 1;
   if (total <= room)
   {
      memcpy(buf + parentLength, _name.Cstr(), _name.Length());
      buf[total - 1] = '/';
      buf[total] = '\0';
   }
   return total;
}

void OSCContainer::RecursiveChangeMethodContexts(void * oldContext, void * newContext)
{
   for (HashtableIterator<String, OSCMethodRef> iter(_methods); iter.HasData(); iter++)
   {
      OSCMethod * m = iter.GetValue().GetObjectPointer();
      if ((m) && (m->GetContext() == oldContext)) m->SetContext(newContext);
   }
   for (HashtableIterator<String, Ref<OSCContainer> > iter(_children); iter.HasData(); iter++)
   {
      OSCContainer * c = iter.GetValue().GetObjectPointer();
      if (c) c->RecursiveChangeMethodContexts(oldContext, newContext);
   }
}

OSCCallbackListRef OSCContainer::DispatchMessage(const char * address) const
{
   if (address[0] != '/')
   {
      LogTime(TESSEL_LOG_ERROR, "Invalid address: \"%s\" does not begin with /\n", address);
      return OSCCallbackListRef();
   }
   return DispatchSubMessage(address + 1)._head;
}

OSCContainer::OSCCallbackListEnds OSCContainer::DispatchSubMessage(const char * subAddress) const
{
   OSCCallbackListEnds ret;
   if (DoesOSCPatternContainWildCardCharacters(subAddress) == false)
   {
      const OSCMethodRef * m = _methods.Get(String(subAddress));
      if ((m) && (*m)) MethodMatched(**m, ret);
      return ret;
   }

   // One budget for the whole table: a costly pattern is cut short once,
   // not once per method.
   uint32 budget = OSC_PATTERN_MATCH_STEP_LIMIT;
   for (HashtableIterator<String, OSCMethodRef> iter(_methods, HTIT_FLAG_NOREGISTER); (iter.HasData()) && (budget > 0); iter++)
   {
      const OSCMethod * m = iter.GetValue().GetObjectPointer();
      if ((m) && (PatternMatchWithBudget(subAddress, m->GetName().Cstr(), budget))) MethodMatched(*m, ret);
   }
   return ret;
}

void OSCContainer::Matched(const char * subAddress, OSCCallbackListEnds & ends) const
{
   const OSCCallbackListEnds sub = DispatchSubMessage(subAddress);
   if (!sub._head) return;
   if (!ends._head) ends = sub;
   else
   {
      sub._tail->_next = ends._head;
      ends._head = sub._head;
   }
}

void OSCContainer::MethodMatched(const OSCMethod & method, OSCCallbackListEnds & ends) const
{
   const OSCCallbackListRef node = AllocCallbackListNode(method.GetCallback(), method.GetContext(), ends._head);
   if (!node)
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "No memory for callback node; not invoking %s\n", method.GetName().Cstr());
      return;
   }
   if (!ends._head) ends._tail = node;
   ends._head = node;
}

} // namespace vexa
