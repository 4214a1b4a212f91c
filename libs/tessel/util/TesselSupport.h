#ifndef TESSEL_UTIL_TESSELSUPPORT_H
#define TESSEL_UTIL_TESSELSUPPORT_H

// The few definitions every other header of the library stands on: the
// fixed-width integer names, the status_t result type, the default-object
// template and the out-of-memory and assertion helpers.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessel {

typedef int8_t   int8;
typedef uint8_t  uint8;
typedef int16_t  int16;
typedef uint16_t uint16;
typedef int32_t  int32;
typedef uint32_t uint32;
typedef int64_t  int64;
typedef uint64_t uint64;
typedef float    float32;
typedef double   float64;

// The result of every operation that can fail. It holds one pointer to a
// constant text: null means success, anything else is an error named by that
// text. Two results are equal when both are success or both carry equal texts,
// so an error built from a copy of a standard text still compares equal.
class status_t
{
public:
   constexpr status_t() : _desc(nullptr) {/* empty */}
   constexpr explicit status_t(const char * desc) : _desc(desc) {/* empty */}

   constexpr bool IsOK() const {return _desc == nullptr;}
   constexpr bool IsError() const {return _desc != nullptr;}

   // Returns the error text, or "OK" for success.
   const char * GetDescription() const {return _desc ? _desc : "OK";}

   // Returns the raw text pointer: null for success.
   constexpr const char * GetRawDescription() const {return _desc;}

   bool operator==(const status_t & rhs) const
   {
      if (_desc == rhs._desc) return true;
      if ((_desc == nullptr) || (rhs._desc == nullptr)) return false;
      return strcmp(_desc, rhs._desc) == 0;
   }
   bool operator!=(const status_t & rhs) const {return !(*this == rhs);}

   // Keeps the first error of a chain: a | b is a when a is an error, else b.
   status_t operator|(const status_t & rhs) const {return IsError() ? *this : rhs;}
   status_t & operator|=(const status_t & rhs) {if (IsOK()) _desc = rhs._desc; return *this;}

private:
   const char * _desc;
};

constexpr status_t B_NO_ERROR;
constexpr status_t B_OK;
constexpr status_t B_ERROR("Error");
constexpr status_t B_OUT_OF_MEMORY("Out of Memory");
constexpr status_t B_BAD_ARGUMENT("Bad Argument");
constexpr status_t B_UNIMPLEMENTED("Unimplemented");
constexpr status_t B_BAD_OBJECT("Bad Object");
constexpr status_t B_TIMED_OUT("Timed Out");
constexpr status_t B_IO_ERROR("I/O Error");
constexpr status_t B_DATA_NOT_FOUND("Data not Found");
constexpr status_t B_TYPE_MISMATCH("Type Mismatch");
constexpr status_t B_BAD_DATA("Bad Data");
constexpr status_t B_LOGIC_ERROR("Logic Error");
constexpr status_t B_LOCK_FAILED("Lock Failed");
constexpr status_t B_ACCESS_DENIED("Access Denied");

// The status for a failed system call: its text is the platform's message
// for the current errno.
inline status_t ErrnoStatus() {return status_t(strerror(errno));}
#define B_ERRNO (tessel::ErrnoStatus())

// One default-constructed object per type, built on first use. Lookups that
// find nothing return it, containers reset vacated slots to it, and pools
// reset recycled objects to it.
template <typename T> const T & GetDefaultObjectForType()
{
   static const T _defaultObject{};
   return _defaultObject;
}

// Records the size of an allocation that failed (0xFFFFFFFF when unknown).
void SetFailedMemoryRequestSize(uint32 numBytes);

// Logs an allocation failure with the source location where it happened.
void WarnOutOfMemory(const char * file, int line);

// Logs "ASSERTION FAILED" with a stack trace and aborts the process.
[[noreturn]] void AssertionFailed(const char * file, int line, const char * message);

} // namespace tessel

#define TARRAYITEMS(a) (sizeof(a) / sizeof((a)[0]))

#define TWARN_OUT_OF_MEMORY tessel::WarnOutOfMemory(__FILE__, __LINE__)

#define TRETURN_OUT_OF_MEMORY do {TWARN_OUT_OF_MEMORY; return tessel::B_OUT_OF_MEMORY;} while (0)

#define TRETURN_ON_ERROR(expr) \
   do {const tessel::status_t _tesselRet = (expr); if (_tesselRet.IsError()) return _tesselRet;} while (0)

// A fatal internal check: for what cannot happen if our code is right.
// Input from outside never reaches one.
#define TASSERT(cond, message) \
   do {if (!(cond)) tessel::AssertionFailed(__FILE__, __LINE__, (message));} while (0)

#endif
