#include "base/quOpenSSL.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/quLogs.h"
#include "base/quOpenSSLAPI.h"
#include "base/quServers.h"
#include "platform/Scope.h"

namespace vantrel {

namespace {

constinit std::mutex GSettingsLock;

TquOpenSSLSettings*& SettingsSlot() {
  static TquOpenSSLSettings* settings = nullptr;  // made under GSettingsLock, leaked on purpose
  return settings;
}

void TLSLog(TLogLevel level, const String& text) {
  if (TLogDispatcher* log = LogDispatcher()) log->Write(level, text);
}

String ErrorText(unsigned long code) {
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return Utf8ToString(text);
}

bool FileExistsUtf8(const std::string& name) {
  std::error_code error;
  return !name.empty() && std::filesystem::is_regular_file(std::filesystem::path(name), error);
}

SSL_CTX* Ctx(void* handle) { return static_cast<SSL_CTX*>(handle); }
SSL* Ssl(void* handle) { return static_cast<SSL*>(handle); }

// The socket's receive or send time-out in ms (0: none).
int32_t TimeoutOf(int fd, int option) {
  timeval tv{};
  socklen_t size = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, option, &tv, &size) != 0) return 0;
  return int32_t(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

// The read-ahead buffer of each session: several full records (16 KiB and a little framing each)
// come in one system call, and the part of a record left at its end is moved to its start only
// once per fill.
constexpr size_t kReadAheadBytes = 64 * 1024;

// A session's calls into OpenSSL run under one of these locks (by the session's address), so one
// thread may read while another writes: the socket does not block, each call is short, and the
// waits for the socket happen outside the lock.
std::mutex& SessionLock(const void* session) {
  static std::mutex* locks = new std::mutex[64];  // leaked on purpose: used until the process ends
  return locks[(reinterpret_cast<uintptr_t>(session) >> 4) % 64];
}

// Waits up to ms for the socket to be readable (or writable); a closed or failed socket counts
// as ready, so the next call of the handshake meets what happened.
bool WaitForPeer(int fd, bool write, int ms) {
  pollfd entry{};
  entry.fd = fd;
  entry.events = write ? POLLOUT : POLLIN;
  int ready;
  do {
    ready = ::poll(&entry, 1, ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace

// ---- settings ----------------------------------------------------------------------------------

TquOpenSSLSettings OpenSSLSettings() {
  std::lock_guard<std::mutex> guard(GSettingsLock);
  TquOpenSSLSettings* settings = SettingsSlot();
  return settings ? *settings : TquOpenSSLSettings{};
}

void SetOpenSSLSettings(const TquOpenSSLSettings& value) {
  std::lock_guard<std::mutex> guard(GSettingsLock);
  TquOpenSSLSettings*& settings = SettingsSlot();
  if (!settings) settings = new TquOpenSSLSettings;  // leaked on purpose: read by any thread until exit
  *settings = value;
}

// ---- EquOpenSSLException -----------------------------------------------------------------------

EquOpenSSLException EquOpenSSLException::CreateLastError(const String& msg) {
  return EquOpenSSLException(msg + u" [" + ErrorText(ERR_peek_error()) + u"]");
}

// ---- objects and methods -----------------------------------------------------------------------

TOpenSSLObject::TOpenSSLObject() { InitOpenSSL(true); }

void TSSLMethod::CheckHandle(const char* className) {
  if (!FHandle) throw EquOpenSSLException(String(msg::SsslCantCreateMethod) + Latin1ToString(className));
}

TTLS_SSLClientMethod::TTLS_SSLClientMethod() {
  FHandle = TLS_client_method();
  CheckHandle("TTLS_SSLClientMethod");
}

Owned<TSSLMethod> TTLS_SSLClientMethod::Create() { return New<TTLS_SSLClientMethod>(); }

TTLS_SSLServerMethod::TTLS_SSLServerMethod() {
  FHandle = TLS_server_method();
  CheckHandle("TTLS_SSLServerMethod");
}

Owned<TSSLMethod> TTLS_SSLServerMethod::Create() { return New<TTLS_SSLServerMethod>(); }

// ---- TContext ----------------------------------------------------------------------------------

TContext::TContext(TSSLMethod* method, TContextOptions options) : FMethod(method) { Init(options); }

TContext::TContext(TSSLMethodClass methodClass, TContextOptions options) : FOwnedMethod(methodClass()) {
  FMethod = FOwnedMethod.get();
  Init(options);
}

void TContext::Init(TContextOptions options) {
  FOptions = options;
  FHandle = SSL_CTX_new(static_cast<const SSL_METHOD*>(FMethod->Handle()));
  if (!FHandle) throw EquOpenSSLException(msg::SsslCantCreateCTX);
  if (options.Contains(coALPN)) {
    FAlpn = std::string("\x08http/1.1", 9);
    if (options.Contains(coALPNHttp2)) FAlpn += std::string("\x02h2", 3);
    if (SSL_CTX_set_alpn_protos(Ctx(FHandle), reinterpret_cast<const unsigned char*>(FAlpn.data()),
                                unsigned(FAlpn.size())) != 0)
      TLSLog(lglInfo, u"Set Alpn: " + ErrorText(0));
  }
  // Named options only: the compatibility bits of the older numeric word enable unsafe behaviour.
  uint64_t flags = SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION;
  if (options.Contains(coServer)) flags |= SSL_OP_CIPHER_SERVER_PREFERENCE;
  SSL_CTX_set_options(Ctx(FHandle), flags);
  SSL_CTX_set_min_proto_version(Ctx(FHandle), TLS1_2_VERSION);
  // Records are read from the socket as many as have arrived at once, not one system call each.
  SSL_CTX_set_read_ahead(Ctx(FHandle), 1);
  SSL_CTX_set_default_read_buffer_len(Ctx(FHandle), kReadAheadBytes);
  if (options.Contains(coServer)) return;
  const TquOpenSSLSettings settings = OpenSSLSettings();
  if (!settings.VerifyPeer) {
    TLSLog(lglWarning, msg::SsslVerifyOff);
    return;
  }
  SSL_CTX_set_verify(Ctx(FHandle), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(Ctx(FHandle));
  if (!settings.VerifyFile.empty()) SetVerifyFile(settings.VerifyFile);
}

TContext::~TContext() {
  if (FPrivateKey) EVP_PKEY_free(static_cast<EVP_PKEY*>(FPrivateKey));
  if (FCertificate) X509_free(static_cast<X509*>(FCertificate));
  if (FHandle) SSL_CTX_free(Ctx(FHandle));
}

void TContext::LoadCertFile(const std::string& fileName) {
  if (!FileExistsUtf8(fileName))
    throw EquOpenSSLException::CreateLastError(msg::SsslCertNotExist + Utf8ToString(fileName));
  if (SSL_CTX_use_certificate_file(Ctx(FHandle), fileName.c_str(), SSL_FILETYPE_PEM) <= 0)
    throw EquOpenSSLException::CreateLastError(msg::SsslFailLoadCert);
}

void TContext::LoadFullChainFile(const std::string& certificateFile, const std::string& privateKeyFile) {
  if (!FileExistsUtf8(certificateFile))
    throw EquOpenSSLException::CreateLastError(msg::SsslFullChainNotExist + Utf8ToString(certificateFile));
  if (SSL_CTX_use_certificate_chain_file(Ctx(FHandle), certificateFile.c_str()) <= 0)
    throw EquOpenSSLException::CreateLastError(msg::SsslFailLoadFullChain);
  if (!FileExistsUtf8(privateKeyFile))
    throw EquOpenSSLException::CreateLastError(msg::SsslKeyNotExist + Utf8ToString(privateKeyFile));
  if (SSL_CTX_use_PrivateKey_file(Ctx(FHandle), privateKeyFile.c_str(), SSL_FILETYPE_PEM) <= 0)
    throw EquOpenSSLException(msg::SsslFailLoadKey);
  CheckPrivateKey();
}

void TContext::LoadPFXFile(const std::string& fileName, const std::string& password) {
  if (!FileExistsUtf8(fileName))
    throw EquOpenSSLException::CreateLastError(msg::SsslPFXNotExist + Utf8ToString(fileName));
  BIO* bio = BIO_new_file(fileName.c_str(), "rb");
  if (!bio) throw EquOpenSSLException::CreateLastError(msg::SsslBioNewFile);
  const auto freeBio = OnScopeExit([bio]() noexcept { BIO_free(bio); });
  LoadPFXFromBio(bio, password);
}

void TContext::LoadPFXMemory(const void* data, int32_t size, const std::string& password) {
  BIO* bio = BIO_new_mem_buf(data, size);
  if (!bio) throw EquOpenSSLException::CreateLastError(msg::SsslBioNewMemBuf);
  const auto freeBio = OnScopeExit([bio]() noexcept { BIO_free(bio); });
  LoadPFXFromBio(bio, password);
}

void TContext::LoadPFXFromBio(void* bio, const std::string& password) {
  PKCS12* bundle = d2i_PKCS12_bio(static_cast<BIO*>(bio), nullptr);
  if (!bundle) throw EquOpenSSLException::CreateLastError(msg::SsslFailLoadPFX);
  if (FPrivateKey) EVP_PKEY_free(static_cast<EVP_PKEY*>(FPrivateKey));
  if (FCertificate) X509_free(static_cast<X509*>(FCertificate));
  FPrivateKey = nullptr;
  FCertificate = nullptr;
  STACK_OF(X509)* chain = sk_X509_new_null();
  {
    // Certificates handed to the context are no longer in the stack; the rest go with it.
    const auto release = OnScopeExit([&chain, bundle]() noexcept {
      sk_X509_pop_free(chain, X509_free);
      PKCS12_free(bundle);
    });
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    if (PKCS12_parse(bundle, password.empty() ? nullptr : password.c_str(), &key, &certificate, &chain) < 1)
      throw EquOpenSSLException::CreateLastError(msg::SsslPKCS12Parse);
    FPrivateKey = key;
    FCertificate = certificate;
    if (SSL_CTX_use_PrivateKey(Ctx(FHandle), key) < 1) throw EquOpenSSLException(msg::SsslFailLoadKey);
    if (SSL_CTX_use_certificate(Ctx(FHandle), certificate) < 1)
      throw EquOpenSSLException::CreateLastError(msg::SsslUseCertificate);
    while (sk_X509_num(chain) > 0) {
      X509* extra = sk_X509_shift(chain);
      if (SSL_CTX_add_extra_chain_cert(Ctx(FHandle), extra) < 1) {
        X509_free(extra);
        throw EquOpenSSLException::CreateLastError(msg::SsslAddExtraChain);
      }
    }
  }
  CheckPrivateKey();
}

void TContext::LoadSysStore(const std::string& name) {
  (void)name;
  throw EquOpenSSLException::CreateLastError(msg::SsslNotImplemented);
}

void TContext::CheckPrivateKey() {
  if (SSL_CTX_check_private_key(Ctx(FHandle)) == 0)
    throw EquOpenSSLException::CreateLastError(msg::SsslKeyMismatch);
}

void TContext::SetVerifyFile(const std::string& fileName) {
  if (SSL_CTX_load_verify_locations(Ctx(FHandle), fileName.c_str(), nullptr) <= 0)
    throw EquOpenSSLException::CreateLastError(msg::SsslLoadVerify);
}

void TContext::SetVerifyLocation(const std::string& location) {
  if (SSL_CTX_load_verify_locations(Ctx(FHandle), nullptr, location.c_str()) <= 0)
    throw EquOpenSSLException::CreateLastError(msg::SsslLoadVerify);
}

void TContext::SetVerifyNone() { SSL_CTX_set_verify(Ctx(FHandle), SSL_VERIFY_NONE, nullptr); }

void TContext::SetVerifyPeer() { SSL_CTX_set_verify(Ctx(FHandle), SSL_VERIFY_PEER, nullptr); }

bool TContext::VerifyPeer() const { return (SSL_CTX_get_verify_mode(Ctx(FHandle)) & SSL_VERIFY_PEER) != 0; }

// ---- TSSL --------------------------------------------------------------------------------------

TSSL::~TSSL() { Free(); }

void TSSL::Init(TContext* context) {
  FCTX = context;
  FHandle = SSL_new(Ctx(context->Handle()));
  FActive = FHandle != nullptr;
}

void TSSL::SetHostName(const std::string& utf8HostName) {
  if (!FHandle || utf8HostName.empty()) return;
  unsigned char address[16];
  const bool literal = ::inet_pton(AF_INET, utf8HostName.c_str(), address) == 1 ||
                       ::inet_pton(AF_INET6, utf8HostName.c_str(), address) == 1;
  if (literal) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(Ssl(FHandle)), utf8HostName.c_str());
    return;
  }
  SSL_set_tlsext_host_name(Ssl(FHandle), utf8HostName.c_str());
  SSL_set1_host(Ssl(FHandle), utf8HostName.c_str());
}

void TSSL::SetSocket(int32_t handle) {
  FSocket = handle;
  const int flags = handle >= 0 ? ::fcntl(handle, F_GETFL) : -1;
  if (flags >= 0) (void)::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
  if (!FHandle) return;
  const int answer = SSL_set_fd(Ssl(FHandle), handle);
  if (answer <= 0)
    TLSLog(lglDebug, u"ServerHandshake: " + ErrorText(unsigned(SSL_get_error(Ssl(FHandle), answer))));
}

bool TSSL::Handshake(bool server) {
  if (!FHandle) return false;
  // The whole handshake takes at most HandshakeTimeout, so a peer that never answers, stops half
  // way or trickles its hello a byte at a time cannot hold the thread: the socket runs without
  // blocking meanwhile and each wait for the peer gets what is left of the limit.
  // The socket stays without blocking for the session's life (see SessionLock).
  const int32_t limit = OpenSSLSettings().HandshakeTimeout;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  ERR_clear_error();
  int answer;
  for (;;) {
    answer = server ? SSL_accept(Ssl(FHandle)) : SSL_connect(Ssl(FHandle));
    if (answer > 0) break;
    const int error = SSL_get_error(Ssl(FHandle), answer);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if ((limit > 0 && left.count() <= 0) ||
        !WaitForPeer(FSocket, error == SSL_ERROR_WANT_WRITE, limit > 0 ? int(left.count()) : -1)) {
      answer = -1;
      break;
    }
  }
  if (server) {
    if (answer > 0) return true;
    TLSLog(lglDebug, u"ServerHandshake: " + ErrorText(ERR_get_error()));
    ERR_clear_error();
    return false;
  }
  if (answer < 0) {
    String reason = u"Connect: " + ErrorText(ERR_get_error());
    const long verified = SSL_get_verify_result(Ssl(FHandle));
    if (verified != X509_V_OK) reason += u" (" + Utf8ToString(X509_verify_cert_error_string(verified)) + u")";
    TLSLog(lglDebug, reason);
  }
  ERR_clear_error();
  TLSLog(lglInfo, u"version: " + Utf8ToString(Version()));
  return answer > 0;
}

bool TSSL::ClientHandshake() { return Handshake(false); }

bool TSSL::ServerHandshake() { return Handshake(true); }

TquError TSSL::Read(void* buffer, int32_t size, int32_t& readSize) {
  return ReadRecord(buffer, size, readSize, true);
}

TquError TSSL::ReadNow(void* buffer, int32_t size, int32_t& readSize) {
  return ReadRecord(buffer, size, readSize, false);
}

TquError TSSL::ReadRecord(void* buffer, int32_t size, int32_t& readSize, bool wait) {
  std::unique_lock<std::mutex> lock(SessionLock(this));
  if (!FActive) throw EquOpenSSLException(msg::SsslNotActive);
  // The socket's receive time-out bounds the whole read; asked for only once the read has to
  // wait (most reads find their record arrived).
  int32_t timeout = -1;
  std::chrono::steady_clock::time_point deadline;
  int error;
  for (;;) {
    ERR_clear_error();
    readSize = SSL_read(Ssl(FHandle), buffer, size);
    if (readSize > 0) return erSuccess;
    error = SSL_get_error(Ssl(FHandle), readSize);
    readSize = 0;
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
    if (!wait) return erTimeout;
    if (timeout < 0) {
      timeout = TimeoutOf(FSocket, SO_RCVTIMEO);
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (timeout > 0 && left.count() <= 0) return erTimeout;
    lock.unlock();
    const bool ready =
        WaitForPeer(FSocket, error == SSL_ERROR_WANT_WRITE, timeout > 0 ? int(left.count()) : -1);
    lock.lock();
    if (!ready) return erTimeout;
    if (!FActive) return erClosed;  // shut down by another thread meanwhile
  }
  if (error == SSL_ERROR_ZERO_RETURN) return erClosed;
  TLSLog(lglInfo, u"Read: " + ErrorText(unsigned(error)));
  TLSLog(lglInfo, u"Read: Socket Error: " + IntToStr(WallSocket().GetSocketError(FSocket)));
  ERR_clear_error();
  return erInvalid;
}

bool TSSL::Write(const void* buffer, int32_t size, int32_t& writeSize) {
  std::unique_lock<std::mutex> lock(SessionLock(this));
  if (!FActive) throw EquOpenSSLException(msg::SsslNotActive);
  writeSize = 0;
  if (size <= 0) return true;
  // Each wait for the peer to take more is bounded by the socket's send time-out (asked for at
  // the first wait).
  int32_t timeout = -1;
  for (;;) {
    ERR_clear_error();
    const int answer = SSL_write(Ssl(FHandle), buffer, size);  // no partial writes: all or nothing
    if (answer > 0) {
      writeSize = answer;
      return true;
    }
    const int error = SSL_get_error(Ssl(FHandle), answer);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
      // The same call continues the same record once the socket moves again.
      if (timeout < 0) timeout = TimeoutOf(FSocket, SO_SNDTIMEO);
      lock.unlock();
      const bool ready = WaitForPeer(FSocket, error == SSL_ERROR_WANT_WRITE, timeout > 0 ? timeout : -1);
      lock.lock();
      if (!FActive) return false;  // shut down by another thread meanwhile
      if (ready) continue;
    }
    TLSLog(lglInfo, u"Write: " + ErrorText(unsigned(error)));
    ERR_clear_error();
    writeSize = answer;
    return false;
  }
}

bool TSSL::Pending() {
  std::lock_guard<std::mutex> guard(SessionLock(this));
  return FHandle && SSL_has_pending(Ssl(FHandle)) > 0;
}

void TSSL::ShutDown() {
  std::lock_guard<std::mutex> guard(SessionLock(this));
  if (FActive && FHandle) (void)SSL_shutdown(Ssl(FHandle));
  FActive = false;
  ERR_clear_error();
}

void TSSL::Free() {
  std::lock_guard<std::mutex> guard(SessionLock(this));
  if (FHandle) {
    SSL_free(Ssl(FHandle));
    FHandle = nullptr;
  }
  FActive = false;
}

std::string TSSL::Version() const { return FHandle ? SSL_get_version(Ssl(FHandle)) : std::string(); }

// ---- the seams ---------------------------------------------------------------------------------

namespace {

class TOpenSSLProvider final : public TquSSLProvider, public TquServerTLS {
 public:
  std::unique_ptr<TquSocketSSL> NewSession() override { return std::make_unique<TSSL>(); }
  TContext* NewContext(bool server) override {
    Owned<TContext> context = server ? New<TContext>(&TTLS_SSLServerMethod::Create, TContextOptions{coServer})
                                     : New<TContext>(&TTLS_SSLClientMethod::Create, TContextOptions{});
    return context.release();  // the socket owns it and gives it back through FreeContext
  }
  void FreeContext(TContext* context) override { Owned<TContext> owned(context); }

  void InitLibraries() override { InitOpenSSL(true); }
  TContext* NewServerContext() override {
    Owned<TContext> context =
        New<TContext>(&TTLS_SSLServerMethod::Create, TContextOptions{coServer, coNoCompressing});
    return context.release();  // the listener owns it and gives it back through FreeContext
  }
  void LoadFullChainFile(TContext* context, const std::string& certificateFile,
                         const std::string& privateKeyFile) override {
    context->LoadFullChainFile(certificateFile, privateKeyFile);
  }
  void LoadPFXFile(TContext* context, const std::string& fileName, const std::string& password) override {
    context->LoadPFXFile(fileName, password);
  }
  void LoadSysStore(TContext* context, const std::string& storeName) override {
    context->LoadSysStore(storeName);
  }
};

}  // namespace

void InstallOpenSSL() {
  static TOpenSSLProvider* provider = [] {
    // A peer gone while a record is written must not end the process: OpenSSL writes to the
    // socket without MSG_NOSIGNAL. A handler a program set itself stays.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      ::signal(SIGPIPE, SIG_IGN);
    return new TOpenSSLProvider;  // leaked on purpose: the sockets hold it until the process ends
  }();
  SetSSLProvider(provider);
  SetServerTLS(provider);
}

}  // namespace vantrel
