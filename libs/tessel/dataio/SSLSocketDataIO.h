#ifndef TESSEL_DATAIO_SSLSOCKETDATAIO_H
#define TESSEL_DATAIO_SSLSOCKETDATAIO_H

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/String.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tessel {

// TLS over an accepted or connected TCP socket, in the accepting (server) or
// connecting (client) role, with a PEM key and certificate or a pre-shared-key
// login. The handshake runs inside the first Read() and Write() calls; while
// OpenSSL waits for the socket those return 0 and record what they wait for
// in the state bits, which SSLSocketAdapterGateway reads.
//
// TLS 1.2 is the oldest version either side accepts. The connecting side
// verifies the accepting side: it trusts only the certificate given to it
// with SetPublicKeyCertificate(), so without one (or a pre-shared key) the
// handshake fails rather than talking to whoever answers.
//
// Keys, certificates and passwords are secrets of the installation and are
// never logged.
class SSLSocketDataIO : public TCPSocketDataIO, private CountedObject<SSLSocketDataIO>
{
public:
   enum {
      SSL_STATE_READ_WANTS_READABLE  = 0x01,
      SSL_STATE_READ_WANTS_WRITEABLE = 0x02,
      SSL_STATE_WRITE_WANTS_READABLE = 0x04,
      SSL_STATE_WRITE_WANTS_WRITEABLE= 0x08
   };

   // Never fails outright: on a set-up failure (logged) the stream is shut
   // down and its first Read() or Write() returns -1.
   SSLSocketDataIO(const ConstSocketRef & sockfd, bool blocking, bool accept);
   virtual ~SSLSocketDataIO();

   // A PEM private key from a file, from bytes, or from a buffer.
   status_t SetPrivateKey(const char * path);
   status_t SetPrivateKey(const uint8 * bytes, uint32 numBytes);
   status_t SetPrivateKey(const ConstByteBufferRef & key);

   // A PEM certificate from a file, from bytes, or from a buffer. On the
   // connecting side it is also the one certificate the peer must verify against.
   status_t SetPublicKeyCertificate(const char * path);
   status_t SetPublicKeyCertificate(const uint8 * bytes, uint32 numBytes);
   status_t SetPublicKeyCertificate(const ConstByteBufferRef & cert);
   const ConstByteBufferRef & GetPublicKeyCertificate() const {return _publicKey;}

   // The pre-shared-key login: the key is the password's bytes as they are.
   void SetPreSharedKeyLoginInfo(const String & userName, const String & password);
   const String & GetPreSharedKeyUserName() const {return _pskUserName;}
   const String & GetPreSharedKeyPassword() const {return _pskPassword;}

   virtual int32 Read(void * buffer, uint32 size);
   virtual int32 Write(const void * buffer, uint32 size);

   // Through Write(), never the TCP stream's one-call send (which would put
   // the bytes on the socket unencrypted). Small pieces are gathered into one
   // record first: a record per piece costs far more than the copy.
   virtual int32 WriteGathered(const struct iovec * pieces, uint32 count);

   virtual void Shutdown();
   virtual const ConstSocketRef & GetReadSelectSocket() const;

   uint32 GetSSLState() const {return _sslState;}
   void SetSSLForceReadReady(bool force) {_forceReadReady = force;}
   bool IsSSLForceReadReady() const {return _forceReadReady;}
   bool IsAcceptSide() const {return _isAccept;}

   // OpenSSL's pre-shared-key callbacks; they find the stream in the
   // connection's application-data slot 0.
   static unsigned int pskClientCallbackFunc(SSL * ssl, const char * hint, char * identity, unsigned int maxIdentityLen, unsigned char * psk, unsigned int maxPskLen);
   static unsigned int pskServerCallbackFunc(SSL * ssl, const char * identity, unsigned char * psk, unsigned int maxPskLen);

   unsigned int PSKClientCallback(const char * hint, char * identity, unsigned int maxIdentityLen, unsigned char * psk, unsigned int maxPskLen) const;
   unsigned int PSKServerCallback(const char * identity, unsigned char * psk, unsigned int maxPskLen) const;

private:
   void ShutdownSSL();

   bool _isAccept;
   uint32 _sslState;
   bool _forceReadReady;
   ConstSocketRef _alwaysReadableSocket;
   uint8 _gatherBuffer[16384];   // one TLS record's worth
   ConstByteBufferRef _publicKey;
   String _pskUserName;
   String _pskPassword;
   SSL_CTX * _ctx;
   SSL * _ssl;
};

typedef Ref<SSLSocketDataIO> SSLSocketDataIORef;

} // namespace tessel

#endif
