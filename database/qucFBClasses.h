// qucFBClasses: the Firebird engine's exceptions, statement types, value wrapper and blob stream.
//
//   EFBError            a failed client call: SQLCode (isc_sqlcode) and ErrorCode (the first error
//                       code of the status vector); the message is the SQL message, the client
//                       library's lines and "sqlcode: <n>, fberrorcode: <n>", joined by CR LF
//   EFBExceptionError   SQLCode -836, a database exception: its number, name and text
//   EFBRoleError        SQLCode -551, a missing privilege
//   EFBClientError      the engine's own refusals (parameter blocks, conversions, blob modes);
//                       SQLCode is the client error number
//   TqucSQLVAR          converts between one XSQLVAR entry (a parameter's own record or a field's
//                       entry of the output descriptor; never owned) and the layer's accessors
//   TFBBlobStream       the contents of one blob in memory, moved to and from the database
//
// Values are read and written whole: a write of a Boolean into a numeric entry stores 0 or 1 in
// the entry's own type; INT128 values beyond 64 bits raise "Invalid data conversion"; TIMESTAMP
// and TIME keep milliseconds both ways; a text cut to its declared length keeps whole UTF-8
// sequences; AsGUID reads and writes the 16 bytes of an OCTETS text entry.
//
// A wrapper and a blob stream belong to one command used by one thread at a time.
#pragma once

#include <cstdint>

#include "base/quFields.h"
#include "database/qucFBUtils.h"
#include "platform/Currency.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Variant.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SFBHandlesNotOpened = u"Handles not opened";
inline constexpr const char16_t* SFBCodesLine = u"sqlcode: %d, fberrorcode: %d";
}  // namespace msg

// Client error numbers the engine raises.
enum : int32_t {
  fbceUnknownError = 0,
  fbceUnsupportedFeature = 2,
  fbceNotPermitted = 3,
  fbceDPBUnsupported = 9,
  fbceTPBUnsupported = 11,
  fbceInvalidStatementHandle = 27,
  fbceUnknownSQLDataType = 32,
  fbceInvalidDataConversion = 35,
  fbceBlobCannotBeRead = 37,
  fbceBlobCannotBeWritten = 38,
  fbceDPBUnknown = 110,
  fbceTPBUnknown = 111,
};

class EFBError : public Exception {
 public:
  EFBError(int32_t aSQLCode, String msg) : Exception(std::move(msg)), FSQLCode(aSQLCode) {}
  EFBError(int32_t aSQLCode, int32_t aErrorCode, String msg)
      : Exception(std::move(msg)), FSQLCode(aSQLCode), FErrorCode(aErrorCode) {}
  const char* ClassName() const override;
  int32_t SQLCode() const { return FSQLCode; }
  int32_t ErrorCode() const { return FErrorCode; }

 private:
  int32_t FSQLCode = 0;
  int32_t FErrorCode = 0;
};

class EFBExceptionError : public EFBError {
 public:
  EFBExceptionError(int32_t aSQLCode, int32_t aErrorCode, int32_t aExceptionID, String aExceptionName,
                    String aExceptionMsg, String msg)
      : EFBError(aSQLCode, aErrorCode, std::move(msg)),
        FExceptionID(aExceptionID),
        FExceptionMsg(std::move(aExceptionMsg)),
        FExceptionName(std::move(aExceptionName)) {}
  const char* ClassName() const override;
  int32_t ExceptionID() const { return FExceptionID; }
  const String& ExceptionName() const { return FExceptionName; }
  const String& ExceptionMsg() const { return FExceptionMsg; }

 private:
  int32_t FExceptionID;
  String FExceptionMsg;
  String FExceptionName;
};

VANTREL_EXCEPTION(EFBRoleError, EFBError);
VANTREL_EXCEPTION(EFBClientError, EFBError);

// Statement types as the client library reports them (ordinals 0 to 14).
enum TFBDSQLTypes {
  SQLUnknown,
  SQLSelect,
  SQLInsert,
  SQLUpdate,
  SQLDelete,
  SQLDDL,
  SQLGetSegment,
  SQLPutSegment,
  SQLExecProcedure,
  SQLStartTransaction,
  SQLCommit,
  SQLRollback,
  SQLSelectForUpdate,
  SQLSetSequence,
  SQLSavePoint
};

// Firebird type codes (sqltype without the null bit).
enum : int16_t {
  fbtVarchar = 448,
  fbtChar = 452,
  fbtDouble = 480,
  fbtFloat = 482,
  fbtLong = 496,
  fbtShort = 500,
  fbtTimestamp = 510,
  fbtBlob = 520,
  fbtDFloat = 530,
  fbtArray = 540,
  fbtQuad = 550,
  fbtTime = 560,
  fbtDate = 570,
  fbtInt64 = 580,
  fbtInt128 = 32752,
  fbtBoolean = 32764,
};

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TFBBlobStream : public TStream {
 public:
  TFBBlobStream(isc_db_handle* vDBHandle, isc_tr_handle* vTRHandle)
      : FDBHandle(vDBHandle), FTRHandle(vTRHandle) {}
  ~TFBBlobStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  isc_blob_handle Handle() const { return FHandle; }
  const TGDS_QUAD& BlobID() const { return FBlobID; }
  void SetBlobID(const TGDS_QUAD& value) {
    FBlobID = value;
    FBlobInitialized = false;
  }
  TBlobStreamMode Mode() const { return FMode; }
  void SetMode(TBlobStreamMode value) {
    FMode = value;
    FBlobInitialized = false;
  }
  int32_t BlobMaxSegmentSize() const { return FBlobMaxSegmentSize; }
  int32_t BlobNumSegments() const { return FBlobNumSegments; }
  int32_t BlobSize() const { return FBlobSize; }
  int16_t BlobType() const { return FBlobType; }
  bool Modified() const { return FModified; }

  TISCStatus Call(TISCStatus errCode, const TStatusVector& status, bool raiseError) {
    return CheckStatus(errCode, status, raiseError);
  }
  void Cancel();
  void CheckReadable() const;
  void CheckWritable() const;
  // Writes the contents as a new blob (not in mode bmRead); BlobID is then the new blob's.
  void Finalize();
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  void Truncate() { SetSize(0); }

 private:
  void EnsureLoaded();
  void LoadBlob();

  bool FBlobInitialized = false;
  TGDS_QUAD FBlobID{};
  int32_t FBlobMaxSegmentSize = 0;
  int32_t FBlobNumSegments = 0;
  int32_t FBlobSize = 0;
  int16_t FBlobType = 0;
  TBytes FBuffer;
  isc_blob_handle FHandle = 0;
  TBlobStreamMode FMode = bmReadWrite;
  bool FModified = false;
  int64_t FPosition = 0;
  isc_db_handle* FDBHandle;
  isc_tr_handle* FTRHandle;
};

class TqucSQLVAR : public TObject {
 public:
  explicit TqucSQLVAR(TXSQLVAR* vXSQLVAR = nullptr) : FXSQLVAR(vXSQLVAR) {}
  ~TqucSQLVAR() override;

  TXSQLVAR* XSQLVar() const { return FXSQLVAR; }
  void SetXSQLVar(TXSQLVAR* value) { FXSQLVAR = value; }
  // Frees the value buffer and the null indicator of the entry (an entry the wrapper was given).
  void FreeBuffers();

  int16_t SqlType() const { return FXSQLVAR->sqltype; }
  int16_t SqlDef() const { return static_cast<int16_t>(FXSQLVAR->sqltype & ~1); }
  int16_t SqlScale() const { return FXSQLVAR->sqlscale; }
  int16_t SqlSubtype() const { return FXSQLVAR->sqlsubtype; }
  int16_t SqlLen() const { return FXSQLVAR->sqllen; }
  char* SqlData() const { return FXSQLVAR->sqldata; }
  int32_t SqlPrecision() const;
  String SqlName() const;
  String AliasName() const;
  String RelName() const;
  int16_t MaxLen() const { return FMaxLen; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }

  void Attach(isc_db_handle* vDBHandle, isc_tr_handle* vTRHandle) {
    FDBHandle = vDBHandle;
    FTRHandle = vTRHandle;
  }
  void Detach() { Attach(nullptr, nullptr); }
  void UpdateData(int32_t oldSize, int32_t newSize);
  void UpdateSQLInd();
  // A value buffer of the described size and a null indicator when nullable; client error 32
  // for a type the wrapper does not know.
  void Prepare();
  void Clear() { SetIsNull(true); }
  // Copies the whole entry of `value` with its value into this wrapper's own buffers.
  void CopySQLVAR(const TqucSQLVAR& value);

  bool IsNull() const;
  void SetIsNull(bool value);
  bool IsNullable() const { return (FXSQLVAR->sqltype & 1) != 0; }
  void SetIsNullable(bool value);

  // ---- readers (a null value reads as the accessor's empty value) -------------------------------
  String AsString() const;
  String AsTrimString() const;
  String AsText() const;
  String AsHex() const;
  double AsDouble() const;
  double AsFloat() const;
  int64_t AsInt64() const;
  int32_t AsInteger() const;
  int16_t AsShort() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TBytes AsBytes() const;
  TDateTime AsDateTime() const;
  Variant AsVariant() const;
  TGDS_QUAD AsQuad() const;
  TGUID AsGUID() const;

  // ---- writers (each clears the null state and marks Modified) -----------------------------------
  void SetAsString(const String& value);
  void SetAsTrimString(const String& value);
  void SetAsText(const String& value);
  void SetAsHex(const String& value);
  void SetAsDouble(double value);
  void SetAsFloat(float value);
  void SetAsInt64(int64_t value);
  void SetAsInteger(int32_t value);
  void SetAsShort(int16_t value);
  void SetAsCurrency(Currency value);
  void SetAsBoolean(bool value);
  void SetAsBytes(const TBytes& value);
  void SetAsDate(TDateTime value);
  void SetAsTime(TDateTime value);
  void SetAsDateTime(TDateTime value);
  void SetAsVariant(const Variant& value);
  void SetAsQuad(const TGDS_QUAD& value);
  void SetAsGUID(const TGUID& value);

  // ---- blobs (need the handles given by Attach: "Handles not opened") --------------------------
  Owned<TFBBlobStream> CreateReadBlobStream() const;
  Owned<TFBBlobStream> CreateWriteBlobStream() const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

 private:
  void CheckHandles() const;
  void BeginWrite();
  // Replaces type, scale and length and gives the entry a new buffer of `length` bytes.
  void SetType(int16_t type, int16_t scale, int16_t length);
  int64_t RawInteger() const;  // the integer of SMALLINT, INTEGER, BIGINT or INT128
  bool IsOctets() const { return SqlSubtype() == 1; }
  TBytes TextBytes() const;
  TBytes ReadBlobBytes() const;

  TXSQLVAR* FXSQLVAR;  // not owned
  bool FModified = false;
  int16_t FMaxLen = 0;
  isc_db_handle* FDBHandle = nullptr;
  isc_tr_handle* FTRHandle = nullptr;
};

}  // namespace vantrel
