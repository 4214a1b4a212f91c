#include <climits>

#include <openssl/evp.h>
#include <zlib.h>

#include "tessel/syslog/SysLog.h"
#include "vexa/util/Checksums.h"

namespace vexa {

using namespace tessel;

namespace {

// One-shot digest through the crypto library. Computing a digest of memory we
// own cannot fail short of the library being broken, so a failure is loud.
void Digest(const EVP_MD * md, const uint8 * data, uint32 numBytes, uint8 * outDigest, uint32 digestSize)
{
   static const uint8 nothing = 0;
   unsigned int written = 0;
   if ((EVP_Digest(data ? data : &nothing, numBytes, outDigest, &written, md, nullptr) != 1)||(written != digestSize))
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "Digest computation failed!\n");
      memset(outDigest, 0, digestSize);
   }
}

} // anonymous namespace

void CalculateMD5Checksum(const uint8 * data, uint32 numBytes, uint8 * outDigest)  {Digest(EVP_md5(),  data, numBytes, outDigest, MD5_DIGEST_SIZE);}
void CalculateSHA1Checksum(const uint8 * data, uint32 numBytes, uint8 * outDigest) {Digest(EVP_sha1(), data, numBytes, outDigest, SHA1_DIGEST_SIZE);}

String Base64Encode(const uint8 * data, uint32 numBytes)
{
   static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

   String ret;
   const uint64 outLen = ((static_cast<uint64>(numBytes)+2)/3)*4;
   if ((outLen == 0)||(outLen >= 0xFFFFFFFF)||(ret.EnsureBufferSize(static_cast<uint32>(outLen)+1, false).IsError())) return ret;

   char quad[5] = {0, 0, 0, 0, 0};
   uint32 i = 0;
   for (; i+3 <= numBytes; i += 3)
   {
      const uint32 v = (static_cast<uint32>(data[i])<<16)|(static_cast<uint32>(data[i+1])<<8)|data[i+2];
      quad[0] = alphabet[(v>>18)&0x3F];
      quad[1] = alphabet[(v>>12)&0x3F];
      quad[2] = alphabet[(v>>6)&0x3F];
      quad[3] = alphabet[v&0x3F];
      ret += quad;
   }
   const uint32 left = numBytes-i;
   if (left > 0)
   {
      const uint32 v = (static_cast<uint32>(data[i])<<16)|((left > 1) ? (static_cast<uint32>(data[i+1])<<8) : 0);
      quad[0] = alphabet[(v>>18)&0x3F];
      quad[1] = alphabet[(v>>12)&0x3F];
      quad[2] = (left > 1) ? alphabet[(v>>6)&0x3F] : '=';
      quad[3] = '=';
      ret += quad;
   }
   return ret;
}

String HexEncode(const uint8 * data, uint32 numBytes)
{
   static const char digits[] = "0123456789abcdef";

   String ret;
   const uint64 outLen = static_cast<uint64>(numBytes)*2;
   if ((outLen == 0)||(outLen >= 0xFFFFFFFF)||(ret.EnsureBufferSize(static_cast<uint32>(outLen)+1, false).IsError())) return ret;

   char pair[3] = {0, 0, 0};
   for (uint32 i=0; i<numBytes; i++)
   {
      pair[0] = digits[data[i]>>4];
      pair[1] = digits[data[i]&0x0F];
      ret += pair;
   }
   return ret;
}

uint32 vexa_us_crc32(uint32 crc, const void * data, size_t numBytes)
{
   // zlib takes a length of uInt, so a range beyond that goes in pieces
   uLong c = crc;
   const Bytef * p = static_cast<const Bytef *>(data);
   while (numBytes > 0)
   {
      const uInt chunk = (numBytes > UINT_MAX) ? UINT_MAX : static_cast<uInt>(numBytes);
      c = crc32(c, p, chunk);
      p += chunk;
      numBytes -= chunk;
   }
   return static_cast<uint32>(c);
}

} // namespace vexa
