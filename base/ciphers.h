// ciphers: running data through a transformation (an encryption, a decryption, or an encoding
// such as hexadecimal text) while it is read from or written to a stream.
//
// Two families:
// - simple: a TCipher transforms one buffer into another in one call; a TCipherStream is a
//   filter over an inner stream that holds such a cipher. Subclasses supply the cipher and their
//   own read and write logic.
// - buffered: a TExCipher keeps an input and an output TCipherBuffer and transforms the whole
//   units its input holds, so a transformation whose input does not split at any byte (two hex
//   digits make one byte) carries the remainder to the next call. A TExStreamCipher reads its
//   input from and writes its output to a stream; a TExCipherStream is the filter that drives one.
//
// A filter is read from (cimRead: pulled from the inner stream, transformed on the way out) or
// written to (cimWrite: transformed, pushed into the inner stream), never both, and does not seek.
// The other direction raises ECipherException "Stream created for Write" / "Stream created for
// Read"; a filter over no stream raises "Stream = nil". Destruction runs Finish (in
// BeforeDestruction), then frees the cipher and the inner stream the filter owns. Nothing is flushed:
// a remainder still waiting in a buffered cipher's input is dropped.
//
// One thread uses a filter, its cipher and its buffers at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Streams.h"

namespace vantrel {

enum TCipherWay { cyEncrypt, cyDecrypt };
enum TCipherMode { cimRead, cimWrite };

VANTREL_EXCEPTION(ECipherException, Exception);

namespace msg {
inline constexpr const char16_t* SCipherStreamNil = u"Stream = nil";
inline constexpr const char16_t* SCipherCreatedForWrite = u"Stream created for Write";
inline constexpr const char16_t* SCipherCreatedForRead = u"Stream created for Read";
}  // namespace msg

// ---- simple family ------------------------------------------------------------------------------

// A one-call transformation. The caller gives an output buffer large enough for the cipher (the
// input's size for stream ciphers, twice it for hexadecimal text). The base raises EAbstractError.
class TCipher : public TObject {
 public:
  virtual void Encrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount);
  virtual void Decrypt(const void* inBuffer, int32_t inCount, void* outBuffer, int32_t& outCount);
};

namespace detail {

// What both filters share: the inner stream (owned or not), the cipher (created by the filter and
// owned, or set from outside and not owned), way and mode, and the construction steps
// CreateCipher, Prepare, Init that run after the most derived constructor (AfterConstruction).
template <class C>
class TCipherFilter : public TStream {
 public:
  // Over a stream the caller keeps alive for the filter's lifetime.
  TCipherFilter(TStream* stream, TCipherWay way, TCipherMode mode) : FStream(stream), FWay(way), FMode(mode) {
    if (!FStream) throw ECipherException(msg::SCipherStreamNil);
  }
  // Over a stream the filter owns and frees.
  TCipherFilter(Owned<TStream> stream, TCipherWay way, TCipherMode mode)
      : FOwnedStream(std::move(stream)), FStream(FOwnedStream.get()), FWay(way), FMode(mode) {
    if (!FStream) throw ECipherException(msg::SCipherStreamNil);
  }
  void BeforeDestruction() noexcept override {
    try {
      Finish();
    } catch (...) {  // teardown cannot pass an error on
    }
    // The cipher goes before the stream: a buffered cipher refers to it.
    FOwnedCipher.reset();
    FCipher = nullptr;
    FOwnedStream.reset();
    TStream::BeforeDestruction();
  }

  void AfterConstruction() override {
    TStream::AfterConstruction();
    FOwnedCipher = CreateCipher();
    FCipher = FOwnedCipher.get();
    Prepare();
    Init();
  }

  TCipherWay Way() const { return FWay; }
  TCipherMode Mode() const { return FMode; }
  bool StreamOwned() const { return FOwnedStream != nullptr; }
  bool CipherOwned() const { return FOwnedCipher != nullptr; }
  TStream* Stream() const { return FStream; }

  C* Cipher() const { return FCipher; }
  // Frees the previous cipher when the filter owned it; the new one stays the caller's.
  void SetCipher(C* cipher) {
    if (cipher == FCipher) return;
    FOwnedCipher.reset();
    FCipher = cipher;
  }

  // Filters do not seek: Seek(0, soCurrent) answers the bytes passed through so far; any other
  // seek raises EStreamError "Invalid stream position".
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (offset != 0 || origin != soCurrent) throw EStreamError(msg::SStreamSeekError);
    return FPassed;
  }

 protected:
  // Nothing in the base.
  virtual Owned<C> CreateCipher() { return nullptr; }
  virtual void Prepare() {}
  virtual void Init() {}
  // Runs first at destruction.
  virtual void Finish() {}

  void CheckReadable() const {
    if (FMode == cimWrite) throw ECipherException(msg::SCipherCreatedForWrite);
  }
  void CheckWritable() const {
    if (FMode == cimRead) throw ECipherException(msg::SCipherCreatedForRead);
  }

  int64_t FPassed = 0;  // bytes delivered to readers or taken from writers

 private:
  Owned<TStream> FOwnedStream;
  TStream* FStream;
  Owned<C> FOwnedCipher;
  C* FCipher = nullptr;
  TCipherWay FWay;
  TCipherMode FMode;
};

}  // namespace detail

class TCipherStream : public detail::TCipherFilter<TCipher> {
 public:
  using TCipherFilter::TCipherFilter;

  // The base passes bytes through untransformed; subclasses transform.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;

  // Reads this filter in blocks of 512 bytes and writes every non-empty block to `stream`,
  // stopping after the first block shorter than 512.
  void SaveToStream(TStream& stream);

 protected:
  // The inner stream as it is, for subclasses that transform: ReadInner answers what the inner
  // stream gave; WriteInner writes every byte (EWriteError when the inner stream takes fewer).
  // Neither counts toward the bytes passed.
  int64_t ReadInner(void* buffer, int64_t count);
  void WriteInner(const void* buffer, int64_t count);
};

// ---- buffered family ----------------------------------------------------------------------------

// A growable byte buffer read from its front and written at its end. Counts are 32-bit signed.
class TCipherBuffer : public TObject {
 public:
  TCipherBuffer() = default;
  ~TCipherBuffer() override;

  uint8_t* Start() const { return FStart; }
  uint8_t* Position() const { return FPosition; }  // one past the last data byte
  uint8_t* EOS() const { return FEOS; }            // one past the storage
  int32_t Count() const { return static_cast<int32_t>(FPosition - FStart); }
  int32_t Size() const { return static_cast<int32_t>(FEOS - FStart); }

  // Frees the storage.
  void Clear();
  // Nothing for 0 or when count is less than the free room; otherwise the storage grows to its
  // size plus count rounded down to a multiple of 1024, plus 1024 (data and position kept).
  void Grow(int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Moves up to `count` bytes from the front into `buffer` and answers how many.
  int32_t ReadBuffer(void* buffer, int32_t count);
  // Drops `count` bytes from the front; dropping all keeps the storage.
  void DeleteReaded(int32_t count);
  // Stores one byte at the position and advances it; the caller has grown the buffer.
  void PutChar(uint8_t c);
  void IncPos(int32_t count);
  // Moves the write position: origin 0 from the start, 1 from the position, 2 back from the end
  // of the storage. Answers the new position from the start.
  int32_t Seek(int32_t offset, int32_t origin);
  // A larger size reallocates to exactly `size` with Count 0; 0 clears; others do nothing.
  void SetSize(int32_t size);
  void SaveToStream(TStream& stream) const;
  // Replaces the file atomically (temporary file, then rename).
  void SaveToFile(const String& fileName) const;

 private:
  void Reallocate(int32_t size);
  // PutChar, IncPos and Seek never move the position outside the storage: EStreamError
  // "Invalid stream position".
  void CheckPosition(const uint8_t* position) const;

  uint8_t* FStart = nullptr;
  uint8_t* FPosition = nullptr;
  uint8_t* FEOS = nullptr;
};

class TExCipher : public TObject {
 public:
  TExCipher(TCipherWay way, TCipherMode mode);

  TCipherMode Mode() const { return FMode; }
  TCipherWay Way() const { return FWay; }
  TCipherBuffer& OutBuffer() const { return *FOutBuffer; }
  TCipherBuffer& InBuffer() const { return *FInBuffer; }
  int32_t DataCount() const { return FOutBuffer->Count(); }
  int32_t BufferCount() const { return FInBuffer->Count(); }

  // Appends the transformation of the whole units at the front of `in` to `out` and answers the
  // bytes of `in` consumed. The base raises EAbstractError.
  virtual int32_t EncryptBuffer(TCipherBuffer& in, TCipherBuffer& out);
  virtual int32_t DecryptBuffer(TCipherBuffer& in, TCipherBuffer& out);
  // Transforms what the input holds by Way and drops the consumed bytes from it.
  virtual void Process();
  // The source and the sink; none in the base (0).
  virtual int32_t ReadData(void* buffer, int32_t count);
  virtual int32_t WriteData(const void* buffer, int32_t count);
  // Delivers up to `count` transformed bytes, pulling the source in chunks of 1024.
  virtual int32_t Read(void* buffer, int32_t count);
  // Transforms, hands the whole output to WriteData and answers `count`; an incomplete unit stays
  // in the input for the next call.
  virtual int32_t Write(const void* buffer, int32_t count);

 private:
  bool Refill(int32_t wanted);

  bool FEOS = false;
  TCipherMode FMode;
  TCipherWay FWay;
  Owned<TCipherBuffer> FOutBuffer;
  Owned<TCipherBuffer> FInBuffer;
};

// A buffered cipher over a stream it does not own.
class TExStreamCipher : public TExCipher {
 public:
  TExStreamCipher(TStream* stream, TCipherWay way, TCipherMode mode)
      : TExCipher(way, mode), FStream(stream) {}

  TStream* Stream() const { return FStream; }
  // Reads from the stream; writes every byte to it (EWriteError when it takes fewer).
  int32_t ReadData(void* buffer, int32_t count) override;
  int32_t WriteData(const void* buffer, int32_t count) override;

 private:
  TStream* FStream;
};

class TExCipherStream : public detail::TCipherFilter<TExStreamCipher> {
 public:
  using TCipherFilter::TCipherFilter;

  // The cipher's Read and Write (0 when there is no cipher).
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
};

}  // namespace vantrel
