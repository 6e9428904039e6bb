// TLS over OpenSSL 3: method objects naming the role, the context (protocol options, certificate,
// private key, verification) and the session that runs one TLS connection over a socket handle.
//
// The layer implements both TLS seams of the sockets and servers (TquSSLProvider, TquServerTLS);
// InstallOpenSSL installs them once per process, after which soSSL sockets and UseSSL servers work.
//
// Contexts always carry SSL_OP_NO_COMPRESSION and SSL_OP_NO_RENEGOTIATION (servers also
// SSL_OP_CIPHER_SERVER_PREFERENCE) and refuse anything older than TLS 1.2. A client context
// verifies its peer by default: the system trust store plus any file given to SetVerifyFile, and
// the host name the socket passes (SetHostName: the server name sent and the name checked, or the
// address checked for an IP literal). A failed check fails the handshake. Turning verification
// off is an explicit client setting (TquOpenSSLSettings) and is logged for every context so made.
//
// Errors: context loading raises EquOpenSSLException (CreateLastError adds the first queued OpenSSL
// error in brackets); handshakes, reads and writes answer results and log at info or debug level.
// Threads: a context is shared by the sessions of a server's connections; a session may be read by
// one thread while another writes (its socket does not block; its OpenSSL calls run under a lock,
// its waits for the socket outside it). The settings may be changed from any thread (under their lock); a
// context reads them when it is made.
#pragma once

#include <cstdint>
#include <string>

#include "base/quSockets.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Sets.h"

namespace vantrel {

class EquOpenSSLException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EquOpenSSLException"; }
  // msg, " [", the text of the first queued OpenSSL error (left queued), "]".
  static EquOpenSSLException CreateLastError(const String& msg);
};

namespace msg {
inline constexpr const char16_t* SsslNotActive = u"SSL object is not Active";
inline constexpr const char16_t* SsslCantCreateMethod = u"Can not create Method: ";
inline constexpr const char16_t* SsslCantCreateCTX = u"Can not create CTX handle";
inline constexpr const char16_t* SsslCertNotExist = u"Certificate file not exist:";
inline constexpr const char16_t* SsslFailLoadCert = u"fail to load certificate";
inline constexpr const char16_t* SsslFullChainNotExist = u"Full chain certificate file not exist:";
inline constexpr const char16_t* SsslFailLoadFullChain = u"fail to load full chain certificate";
inline constexpr const char16_t* SsslKeyNotExist = u"Private key file not exist:";
inline constexpr const char16_t* SsslFailLoadKey = u"fail to load private key";
inline constexpr const char16_t* SsslPFXNotExist = u"PFX file not exist:";
inline constexpr const char16_t* SsslBioNewFile = u"Error reading file by BIO_new_file";
inline constexpr const char16_t* SsslBioNewMemBuf = u"Error reading file by BIO_new_mem_buf";
inline constexpr const char16_t* SsslFailLoadPFX = u"Fail to load pfx certificate";
inline constexpr const char16_t* SsslPKCS12Parse = u"Error PKCS12_parse, maybe the pfx password";
inline constexpr const char16_t* SsslUseCertificate = u"Error SSL_CTX_use_certificate";
inline constexpr const char16_t* SsslAddExtraChain = u"Error SSL_CTX_add_extra_chain_cert";
inline constexpr const char16_t* SsslNotImplemented = u"Not implemented yet";
inline constexpr const char16_t* SsslKeyMismatch = u"Private key does not match the public certificate";
inline constexpr const char16_t* SsslLoadVerify = u"SSL_CTX_load_verify_locations";
inline constexpr const char16_t* SsslVerifyOff = u"TLS peer verification is off for this client context";
}  // namespace msg

// Every TLS object initialises OpenSSL (InitOpenSSL) before anything else.
class TOpenSSLObject : public TObject {
 public:
  TOpenSSLObject();
};

class TSSLMethod : public TOpenSSLObject {
 public:
  const void* Handle() const { return FHandle; }

 protected:
  TSSLMethod() = default;
  // Raises "Can not create Method: " and the class name when no handle came.
  void CheckHandle(const char* className);
  const void* FHandle = nullptr;
};
using TSSLMethodClass = Owned<TSSLMethod> (*)();

class TTLS_SSLClientMethod : public TSSLMethod {
 public:
  TTLS_SSLClientMethod();
  static Owned<TSSLMethod> Create();
};

class TTLS_SSLServerMethod : public TSSLMethod {
 public:
  TTLS_SSLServerMethod();
  static Owned<TSSLMethod> Create();
};

enum TContextOption { coServer, coNoCompressing, coALPN, coALPNHttp2, coDebug };
using TContextOptions = TSet<TContextOption, 8>;

// What a client context starts with, and the handshake limit of every session; process-wide,
// changed by tests and by a program's start.
struct TquOpenSSLSettings {
  bool VerifyPeer = true;            // false: no verification at all (logged per context)
  std::string VerifyFile;            // an extra PEM file of trusted certificates ("" none)
  int32_t HandshakeTimeout = 30000;  // ms a whole handshake takes at most (<= 0: no limit)
};
TquOpenSSLSettings OpenSSLSettings();
void SetOpenSSLSettings(const TquOpenSSLSettings& settings);

class TContext : public TOpenSSLObject {
 public:
  // The method is not owned.
  TContext(TSSLMethod* method, TContextOptions options);
  // Makes the method and owns it.
  TContext(TSSLMethodClass methodClass, TContextOptions options);
  ~TContext() override;

  void* Handle() const { return FHandle; }
  TContextOptions Options() const { return FOptions; }
  // The ALPN list in wire form ("" without coALPN).
  const std::string& Alpn() const { return FAlpn; }

  void LoadCertFile(const std::string& fileName);
  void LoadFullChainFile(const std::string& certificateFile, const std::string& privateKeyFile);
  void LoadPFXFile(const std::string& fileName, const std::string& password);
  void LoadPFXMemory(const void* data, int32_t size, const std::string& password);
  void LoadSysStore(const std::string& name);
  void CheckPrivateKey();
  void SetVerifyFile(const std::string& fileName);
  void SetVerifyLocation(const std::string& location);
  void SetVerifyNone();
  void SetVerifyPeer();
  bool VerifyPeer() const;

 private:
  void Init(TContextOptions options);
  void LoadPFXFromBio(void* bio, const std::string& password);

  void* FHandle = nullptr;
  TSSLMethod* FMethod = nullptr;
  Owned<TSSLMethod> FOwnedMethod;
  void* FPrivateKey = nullptr;
  void* FCertificate = nullptr;
  TContextOptions FOptions;
  std::string FAlpn;
};

// One TLS session over a socket handle (the socket's TquSocketSSL).
class TSSL : public TquSocketSSL {
 public:
  ~TSSL() override;
  bool Active() const override { return FActive; }
  void Init(TContext* context) override;
  // The server name sent (SNI) and the name the certificate must carry when the context
  // verifies; an IP literal is checked as an address and sent as no server name.
  void SetHostName(const std::string& utf8HostName) override;
  void SetSocket(int32_t handle) override;
  bool ClientHandshake() override;
  bool ServerHandshake() override;
  // Raises "SSL object is not Active" once shut down. erTimeout: the socket's own receive
  // time-out passed inside the record.
  TquError Read(void* buffer, int32_t size, int32_t& readSize) override;
  // As Read, but erTimeout at once where Read would wait for the peer.
  TquError ReadNow(void* buffer, int32_t size, int32_t& readSize) override;
  // Whole: every byte goes (each wait for the peer bounded by the socket's send time-out) or the
  // answer is false. Raises "SSL object is not Active" once shut down.
  bool Write(const void* buffer, int32_t size, int32_t& writeSize) override;
  bool Pending() override;
  void ShutDown() override;
  void Free() override;

  void* Handle() const { return FHandle; }
  TContext* CTX() const { return FCTX; }
  std::string Version() const;

 private:
  bool Handshake(bool server);
  TquError ReadRecord(void* buffer, int32_t size, int32_t& readSize, bool wait);

  void* FHandle = nullptr;
  TContext* FCTX = nullptr;
  int32_t FSocket = -1;
  bool FActive = false;
};

// Installs the TLS layer into both seams (once; later calls do nothing).
void InstallOpenSSL();

}  // namespace vantrel
