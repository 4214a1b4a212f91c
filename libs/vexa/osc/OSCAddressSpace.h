#ifndef VEXA_OSC_OSCADDRESSSPACE_H
#define VEXA_OSC_OSCADDRESSSPACE_H

// The OSC address space: the methods that received messages can call.
//
// A method (OSCMethod) pairs a name with a callback and a context pointer and
// lives in the method table of a container (OSCContainer). Dispatching an
// address finds every method whose name the address matches, literally (one
// hash lookup) or through the OSC 1.0 pattern syntax ('*', '?', '[...]',
// '{...}'), and returns them as a list of pooled callback nodes that the
// receive queue invokes with the message's arguments.
//
// Addresses come from strangers, so pattern matching is bounded: a pattern
// longer than OSC_MAX_PATTERN_LENGTH matches nothing, and one dispatch spends
// at most OSC_PATTERN_MATCH_STEP_LIMIT matching steps over all the methods it
// visits; what is left when the budget runs out is not matched.

#include "tessel/util/Hashtable.h"
#include "tessel/util/ObjectPool.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"

namespace vexa {

class OSCClientKey;

// Patterns longer than this (in characters, after the leading "/") match nothing.
constexpr tessel::uint32 OSC_MAX_PATTERN_LENGTH = 512;

// Matching steps one pattern test, or one dispatch over all methods, may take.
constexpr tessel::uint32 OSC_PATTERN_MATCH_STEP_LIMIT = 200000;

// Any function pointer; a callback casts its first argument back to its own type.
typedef void (*OSCGenericFunction)();

// A method's callback: (itself, so that it can re-queue the same call; the
// method's context; the byte count and start of the argument data, i.e. the
// type-tag string and the arguments after the address; the sender; the
// packet's text).
typedef void (*OSCMethodCallback)(OSCGenericFunction self, void * context, tessel::int32 numArgBytes, const void * args, const OSCClientKey & client, const tessel::String & text);

// One named method of a container.
class OSCMethod : public tessel::RefCountable
{
public:
   OSCMethod() : _callback(nullptr), _context(nullptr), _useCount(0) {/* empty */}
   OSCMethod(OSCMethodCallback callback, void * context, const tessel::String & name, const tessel::String & description)
      : _callback(callback), _context(context), _name(name), _description(description), _useCount(0) {/* empty */}
   virtual ~OSCMethod() {/* empty */}

   OSCMethodCallback GetCallback() const {return _callback;}
   void * GetContext() const {return _context;}
   void SetContext(void * context) {_context = context;}
   const tessel::String & GetName() const {return _name;}
   const tessel::String & GetDescription() const {return _description;}

   // Raised by sessions while user mappings refer to the method; dispatch ignores it.
   tessel::uint32 GetUseCount() const {return _useCount;}
   void SetUseCount(tessel::uint32 useCount) {_useCount = useCount;}

private:
   OSCMethodCallback _callback;
   void * _context;
   tessel::String _name;
   tessel::String _description;
   tessel::uint32 _useCount;
};

typedef tessel::Ref<OSCMethod> OSCMethodRef;

// One node of a callback list; pooled. Releasing a node releases the rest.
class OSCCallbackList : public tessel::RefCountable
{
public:
   OSCCallbackList() : _callback(nullptr), _context(nullptr) {/* empty */}

   // The pool resets a returned node by assigning a default one to it.
   OSCCallbackList & operator=(const OSCCallbackList & rhs) {_callback = rhs._callback; _context = rhs._context; _next = rhs._next; return *this;}

   OSCMethodCallback _callback;
   void * _context;
   tessel::Ref<OSCCallbackList> _next;
};

typedef tessel::Ref<OSCCallbackList> OSCCallbackListRef;

// The process-wide pool of callback nodes.
tessel::ObjectPool<OSCCallbackList> & GetOSCCallbackListPool();

class OSCContainer : public tessel::RefCountable
{
public:
   // Head and tail of a list being built; both null when it is empty.
   struct OSCCallbackListEnds
   {
      OSCCallbackListRef _head;
      OSCCallbackListRef _tail;
   };

   typedef tessel::Hashtable<tessel::String, tessel::Ref<OSCContainer> > ChildTable;
   typedef tessel::Hashtable<tessel::String, OSCMethodRef> MethodTable;

   // A root container.
   OSCContainer() : _parent(nullptr) {/* empty */}

   // A container below (parent); whoever builds the tree puts it in the parent's child table.
   OSCContainer(OSCContainer * parent, const tessel::String & name, const tessel::String & description) : _parent(parent), _name(name), _description(description) {/* empty */}

   virtual ~OSCContainer() {/* empty */}

   const tessel::String & GetName() const {return _name;}
   const tessel::String & GetDescription() const {return _description;}

   // Both tables are keyed by the name the value holds and keep insertion order.
   ChildTable & GetChildren() {return _children;}
   const ChildTable & GetChildren() const {return _children;}
   MethodTable & GetMethods() {return _methods;}
   const MethodTable & GetMethods() const {return _methods;}

   // Puts the method under its name, replacing one of the same name.
   tessel::status_t AddMethod(const OSCMethodRef & method) {return method ? _methods.Put(method->GetName(), method) : tessel::B_BAD_ARGUMENT;}

   // Removes the method of that name; B_DATA_NOT_FOUND when there is none.
   tessel::status_t RemoveMethod(const tessel::String & name) {return _methods.Remove(name);}

   // Writes the container's address ("/" for a root, "/a/" for a child 'a' of
   // the root) with its zero into (buf) of (size) bytes. False, with "" and an
   // error line, when it does not fit; false at once for a size below 2.
   bool GetAddressString(char * buf, tessel::int32 size) const;

   // Returns the address's length, writing it (with its zero) only when that
   // length does not exceed (room).
   tessel::int32 GetAddressStringAux(char * buf, tessel::int32 room) const;

   // Methods here and below whose context is (oldContext) get (newContext).
   void RecursiveChangeMethodContexts(void * oldContext, void * newContext);

   // The callbacks to invoke for (address), or a null reference when none
   // match. An address without its leading "/" is logged and matches nothing.
   OSCCallbackListRef DispatchMessage(const char * address) const;

   // The matches among this container's methods for (subAddress), the
   // address without its leading "/". The list runs in the reverse order of
   // matching.
   OSCCallbackListEnds DispatchSubMessage(const char * subAddress) const;

   // Puts the list of DispatchSubMessage(subAddress) in front of (ends).
   void Matched(const char * subAddress, OSCCallbackListEnds & ends) const;

   // Puts a node for (method) in front of (ends).
   void MethodMatched(const OSCMethod & method, OSCCallbackListEnds & ends) const;

   // A node from the pool, or a null reference (logged) when none can be had.
   static OSCCallbackListRef AllocCallbackListNode(OSCMethodCallback callback, void * context, const OSCCallbackListRef & next);

private:
   OSCContainer * _parent;
   tessel::String _name;
   tessel::String _description;
   ChildTable _children;
   MethodTable _methods;
};

typedef tessel::Ref<OSCContainer> OSCContainerRef;

// True when (name) matches the OSC pattern (pattern); a null pattern matches
// only "". Malformed sets, lists and stray closing brackets are logged and do
// not match. Bounded by OSC_MAX_PATTERN_LENGTH and OSC_PATTERN_MATCH_STEP_LIMIT.
bool OSCPatternMatch(const char * pattern, const char * name);

// True when (pattern) holds any of '?', '*', '[', ']', '{' and '}'.
bool DoesOSCPatternContainWildCardCharacters(const char * pattern);

} // namespace vexa

#endif
