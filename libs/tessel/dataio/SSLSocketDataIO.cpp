#include "tessel/dataio/SSLSocketDataIO.h"

#include <cstdio>
#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/FileUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

namespace {

constexpr status_t B_SSL_ERROR("SSL Error");

// A read-only memory stream over (bytes), freed on scope exit.
struct MemBIO
{
   MemBIO(const uint8 * bytes, uint32 numBytes) : _bio(BIO_new_mem_buf(bytes, static_cast<int>(numBytes))) {/* empty */}
   ~MemBIO() {if (_bio) BIO_free(_bio);}
   BIO * _bio;
};

} // namespace

SSLSocketDataIO :: SSLSocketDataIO(const ConstSocketRef & sockfd, bool blocking, bool accept)
   : TCPSocketDataIO(sockfd, blocking)
   , _isAccept(accept)
   , _sslState(0)
   , _forceReadReady(false)
   , _ctx(nullptr)
   , _ssl(nullptr)
{
   ConstSocketRef tempSocket;
   const status_t ret = CreateConnectedSocketPair(tempSocket, _alwaysReadableSocket, false);
   if (ret.IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO:  Error setting up dummy socket pair! [%s]\n", ret.GetDescription());
      Shutdown();
      return;
   }
   // (tempSocket) closes when we return, so the other end always selects readable.

   _ctx = SSL_CTX_new(TLS_method());
   if (_ctx == nullptr)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO:  SSL_CTX_new() failed!\n");
      Shutdown();
      return;
   }
   (void) SSL_CTX_set_min_proto_version(_ctx, TLS1_2_VERSION);   // nothing older than TLS 1.2
   if (!blocking) (void) SSL_CTX_set_mode(_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
   (void) SSL_CTX_set_mode(_ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);   // a retried write may come from the gathering buffer

   _ssl = SSL_new(_ctx);
   if (_ssl == nullptr)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO:  SSL_new() failed!\n");
      Shutdown();
      return;
   }

   if (SSL_set_ex_data(_ssl, 0, this) < 1)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO:  SSL_CTX_set_ex_data() failed!\n");
      Shutdown();
      return;
   }

   BIO * sbio = BIO_new_socket(GetFileDescriptorOf(sockfd), BIO_NOCLOSE);
   if (sbio == nullptr)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO:  BIO_new_socket() failed!\n");
      Shutdown();
      return;
   }
   (void) BIO_set_nbio(sbio, blocking ? 0 : 1);
   SSL_set_bio(_ssl, sbio, sbio);

   if (accept) SSL_set_accept_state(_ssl);
   else
   {
      // The connecting side verifies the peer against the certificates it was
      // given (none yet): an unknown server fails the handshake.
      SSL_set_verify(_ssl, SSL_VERIFY_PEER, nullptr);
      SSL_set_connect_state(_ssl);
   }
}

SSLSocketDataIO :: ~SSLSocketDataIO()
{
   ShutdownSSL();
}

void SSLSocketDataIO :: ShutdownSSL()
{
   if (_ssl)
   {
      (void) SSL_shutdown(_ssl);
      SSL_free(_ssl);
      _ssl = nullptr;
   }
   if (_ctx)
   {
      SSL_CTX_free(_ctx);
      _ctx = nullptr;
   }
   ERR_clear_error();   // leave no stale errors behind for the next stream on this thread
}

void SSLSocketDataIO :: Shutdown()
{
   ShutdownSSL();
   TCPSocketDataIO::Shutdown();
}

status_t SSLSocketDataIO :: SetPrivateKey(const char * path)
{
   if (_ssl == nullptr) return B_BAD_OBJECT;
   return (SSL_use_PrivateKey_file(_ssl, path, SSL_FILETYPE_PEM) == 1) ? B_NO_ERROR : B_FILE_NOT_FOUND;
}

status_t SSLSocketDataIO :: SetPrivateKey(const uint8 * bytes, uint32 numBytes)
{
   if (_ssl == nullptr) return B_BAD_OBJECT;
   MemBIO in(bytes, numBytes);
   if (in._bio == nullptr) return B_OUT_OF_MEMORY;
   EVP_PKEY * pkey = PEM_read_bio_PrivateKey(in._bio, nullptr, SSL_get_default_passwd_cb(_ssl), SSL_get_default_passwd_cb_userdata(_ssl));
   if (pkey == nullptr) {ERR_clear_error(); return B_SSL_ERROR;}
   const int r = SSL_use_PrivateKey(_ssl, pkey);
   EVP_PKEY_free(pkey);
   if (r != 1) {ERR_clear_error(); return B_SSL_ERROR;}
   return B_NO_ERROR;
}

status_t SSLSocketDataIO :: SetPrivateKey(const ConstByteBufferRef & key)
{
   if (!key) return B_BAD_ARGUMENT;
   return SetPrivateKey(key->GetBuffer(), key->GetNumBytes());
}

status_t SSLSocketDataIO :: SetPublicKeyCertificate(const char * path)
{
   if (_ssl == nullptr) return B_BAD_OBJECT;
   FILE * f = fopen(path, "rb");
   if (f == nullptr) return B_FILE_NOT_FOUND;
   long length = -1;
   if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
   if ((length < 0) || (length > 16*1024*1024) || (fseek(f, 0, SEEK_SET) != 0)) {fclose(f); return B_IO_ERROR;}   // no PEM file is this big
   ByteBufferRef buf = GetByteBufferFromPool(static_cast<uint32>(length));
   if (!buf) {fclose(f); TRETURN_OUT_OF_MEMORY;}
   const size_t got = fread(buf->GetBuffer(), 1, static_cast<size_t>(length), f);
   fclose(f);
   if (got != static_cast<size_t>(length)) return B_IO_ERROR;
   return SetPublicKeyCertificate(ConstByteBufferRef(buf));
}

status_t SSLSocketDataIO :: SetPublicKeyCertificate(const uint8 * bytes, uint32 numBytes)
{
   if (_ssl == nullptr) return B_BAD_OBJECT;
   ByteBufferRef buf = GetByteBufferFromPool(numBytes, bytes);
   if (!buf) TRETURN_OUT_OF_MEMORY;
   return SetPublicKeyCertificate(ConstByteBufferRef(buf));
}

status_t SSLSocketDataIO :: SetPublicKeyCertificate(const ConstByteBufferRef & cert)
{
   if ((!cert) || (_ssl == nullptr)) return B_BAD_OBJECT;
   MemBIO in(cert->GetBuffer(), cert->GetNumBytes());
   if (in._bio == nullptr) return B_OUT_OF_MEMORY;
   X509 * x509 = PEM_read_bio_X509(in._bio, nullptr, SSL_get_default_passwd_cb(_ssl), SSL_get_default_passwd_cb_userdata(_ssl));
   if (x509 == nullptr) {ERR_clear_error(); return B_SSL_ERROR;}

   status_t ret = (SSL_use_certificate(_ssl, x509) == 1) ? B_NO_ERROR : B_SSL_ERROR;
   if ((ret.IsOK()) && (!_isAccept))
   {
      // The only certificate the connecting side trusts.
      X509_STORE * store = X509_STORE_new();
      if ((store == nullptr) || (X509_STORE_add_cert(store, x509) != 1) || (SSL_set0_verify_cert_store(_ssl, store) != 1))
      {
         if (store) X509_STORE_free(store);
         ret = B_SSL_ERROR;
      }
   }
   X509_free(x509);
   if (ret.IsError()) {ERR_clear_error(); return ret;}
   _publicKey = cert;
   return B_NO_ERROR;
}

void SSLSocketDataIO :: SetPreSharedKeyLoginInfo(const String & userName, const String & password)
{
   _pskUserName = userName;
   _pskPassword = password;
   if (_ssl == nullptr) return;
   if (_isAccept) SSL_set_psk_server_callback(_ssl, pskServerCallbackFunc);
             else SSL_set_psk_client_callback(_ssl, pskClientCallbackFunc);
}

unsigned int SSLSocketDataIO :: pskClientCallbackFunc(SSL * ssl, const char * hint, char * identity, unsigned int maxIdentityLen, unsigned char * psk, unsigned int maxPskLen)
{
   const SSLSocketDataIO * dio = static_cast<const SSLSocketDataIO *>(SSL_get_ex_data(ssl, 0));
   if (dio == nullptr)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO::pskClientCallback:  no SSLSocketDataIO object found!\n");
      return 0;
   }
   return dio->PSKClientCallback(hint, identity, maxIdentityLen, psk, maxPskLen);
}

unsigned int SSLSocketDataIO :: pskServerCallbackFunc(SSL * ssl, const char * identity, unsigned char * psk, unsigned int maxPskLen)
{
   const SSLSocketDataIO * dio = static_cast<const SSLSocketDataIO *>(SSL_get_ex_data(ssl, 0));
   if (dio == nullptr)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO::pskServerCallback:  no SSLSocketDataIO object found!\n");
      return 0;
   }
   return dio->PSKServerCallback(identity, psk, maxPskLen);
}

unsigned int SSLSocketDataIO :: PSKClientCallback(const char * hint, char * identity, unsigned int maxIdentityLen, unsigned char * psk, unsigned int maxPskLen) const
{
   (void) hint;
   if (maxIdentityLen < _pskUserName.Length() + 1)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO::pskClientCallback:  output buffer not long enough to hold identity!\n");
      return 0;
   }
   if (maxPskLen < _pskPassword.Length() + 1)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO::pskClientCallback:  output buffer not long enough to hold password!\n");
      return 0;
   }
   memcpy(identity, _pskUserName.Cstr(), _pskUserName.Length() + 1);
   memcpy(psk, _pskPassword.Cstr(), _pskPassword.Length() + 1);
   return _pskPassword.Length();
}

unsigned int SSLSocketDataIO :: PSKServerCallback(const char * identity, unsigned char * psk, unsigned int maxPskLen) const
{
   if (identity == nullptr) identity = "";
   if (strcmp(_pskUserName.Cstr(), identity) != 0)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO::pskServerCallback:  unrecognized user name [%s]\n", identity);
      return 0;
   }
   if (maxPskLen < _pskPassword.Length() + 1)
   {
      LogTime(TESSEL_LOG_ERROR, "SSLSocketDataIO::pskServerCallback:  output buffer not long enough to hold password!\n");
      return 0;
   }
   memcpy(psk, _pskPassword.Cstr(), _pskPassword.Length() + 1);
   return _pskPassword.Length();
}

int32 SSLSocketDataIO :: Read(void * buffer, uint32 size)
{
   if (_ssl == nullptr) return -1;
   const int r = SSL_read(_ssl, buffer, static_cast<int>((size > 0x7FFFFFFF) ? 0x7FFFFFFF : size));
   if (r > 0)
   {
      _sslState &= ~(SSL_STATE_READ_WANTS_READABLE | SSL_STATE_READ_WANTS_WRITEABLE);
      return r;
   }
   if (r == 0) return -1;   // the peer closed the connection
   switch(SSL_get_error(_ssl, r))
   {
      case SSL_ERROR_WANT_READ:  _sslState = (_sslState & ~SSL_STATE_READ_WANTS_WRITEABLE) | SSL_STATE_READ_WANTS_READABLE; return 0;
      case SSL_ERROR_WANT_WRITE: _sslState = (_sslState & ~SSL_STATE_READ_WANTS_READABLE) | SSL_STATE_READ_WANTS_WRITEABLE; return 0;
      default:
         fprintf(stderr, "SSL_read() ERROR:  ");
         ERR_print_errors_fp(stderr);
         return r;
   }
}

int32 SSLSocketDataIO :: Write(const void * buffer, uint32 size)
{
   if (_ssl == nullptr) return -1;
   const int r = SSL_write(_ssl, buffer, static_cast<int>((size > 0x7FFFFFFF) ? 0x7FFFFFFF : size));
   if (r > 0)
   {
      _sslState &= ~(SSL_STATE_WRITE_WANTS_READABLE | SSL_STATE_WRITE_WANTS_WRITEABLE);
      return r;
   }
   if (r == 0) return -1;
   switch(SSL_get_error(_ssl, r))
   {
      case SSL_ERROR_WANT_READ:  _sslState = (_sslState & ~SSL_STATE_WRITE_WANTS_WRITEABLE) | SSL_STATE_WRITE_WANTS_READABLE; return 0;
      case SSL_ERROR_WANT_WRITE: _sslState = (_sslState & ~SSL_STATE_WRITE_WANTS_READABLE) | SSL_STATE_WRITE_WANTS_WRITEABLE; return 0;
      default:
         fprintf(stderr, "SSL_write() ERROR!");
         ERR_print_errors_fp(stderr);
         return r;
   }
}

int32 SSLSocketDataIO :: WriteGathered(const struct iovec * pieces, uint32 count)
{
   uint32 gathered = 0, i = 0;
   for (; (i < count) && (gathered + pieces[i].iov_len <= sizeof(_gatherBuffer)); i++)
   {
      memcpy(_gatherBuffer + gathered, pieces[i].iov_base, pieces[i].iov_len);
      gathered += static_cast<uint32>(pieces[i].iov_len);
   }
   if (i == 0) return DataIO::WriteGathered(pieces, count);   // a big first piece goes as it is
   return Write(_gatherBuffer, gathered);   // the rest waits for the next call
}

const ConstSocketRef & SSLSocketDataIO :: GetReadSelectSocket() const
{
   if ((_forceReadReady) || ((_ssl) && (SSL_pending(_ssl) > 0))) return _alwaysReadableSocket;
   return TCPSocketDataIO::GetReadSelectSocket();
}

} // namespace tessel
