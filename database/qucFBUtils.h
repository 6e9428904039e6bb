// qucFBUtils: what the Firebird engine shares about the client library.
//
//   BuildDPB, BuildTPB       database and transaction parameter blocks from name=value lines;
//                            an unknown or unsupported name raises EFBClientError before anything
//                            is sent (codes 110/9 for the database block, 111/11 for transactions)
//   SetConnectionDefaults    completes a line list with user, password, role and character set;
//                            a missing user or password falls back to FBDefaultLogin(), a setting
//                            (default "sysdba" / "quillfern") that an installation may change or
//                            clear; cleared, a login without them raises SFBNoLogin
//   MakeDatabasePath         "host/port:path" (the port only when the host holds no "/")
//   ResizeXSQLDA, FreeXSQLDA descriptor memory; SqlInfoCount, SqlInfoInteger read information
//                            buffers; BufferToText reads a zero-ended UTF-8 buffer
//   GetBlobInfo, ReadBlob, WriteBlob   blob segments (reads at most 32768, writes 16384 a call)
//   RaiseClientError, RaiseStatusError, CheckStatus, StatusHasCode   errors (qucFBClasses.h)
//
// Parameter block values are sent as UTF-8 (the client's own character set on Linux). The
// "lock_timeout" item of a transaction block carries a number: a length byte and the value as a
// little-endian integer. Error texts come from fb_interpret with the buffer's size.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "database/qucFBHeader.h"
#include "platform/Format.h"
#include "platform/StringList.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SFBNoLogin =
    u"No user name or password for the Firebird connection, and no default login is set";
}  // namespace msg

// The login a connection falls back on when neither its properties nor its params name one.
struct TFBDefaultLogin {
  String UserName = u"sysdba";
  String Password = u"quillfern";
};
// Process-wide; set once at start (read without a lock).
TFBDefaultLogin& FBDefaultLogin();

TBytes BuildDPB(const TStrings& list);
TBytes BuildTPB(const TStrings& list);
void SetConnectionDefaults(const String& user, const String& password, const String& role,
                           const String& characterSet, TStrings& list);
String MakeDatabasePath(const String& name, const String& host, const String& port);

void ResizeXSQLDA(TXSQLDA*& descriptor, int32_t n, bool freeDropped);
void FreeXSQLDA(TXSQLDA*& descriptor, bool freeValues);
int32_t SqlInfoCount(const uint8_t* buffer, size_t size, uint8_t item);
bool SqlInfoInteger(const uint8_t* buffer, size_t size, uint8_t item, int32_t& value);
String BufferToText(const char* buffer, size_t size);

void GetBlobInfo(isc_blob_handle* handle, int32_t& segments, int32_t& maxSegment, int32_t& totalLength,
                 int16_t& blobType);
void ReadBlob(isc_blob_handle* handle, uint8_t* buffer, int32_t size);
void WriteBlob(isc_blob_handle* handle, const uint8_t* buffer, int32_t size);

// Client errors: EFBClientError with SQLCode = number and the table's text formatted.
[[noreturn]] void RaiseClientError(int32_t number, std::initializer_list<FormatArg> args = {});
// The exception of a failed call (EFBError, EFBExceptionError or EFBRoleError); never returns.
[[noreturn]] void RaiseStatusError(const TStatusVector& status);
TISCStatus CheckStatus(TISCStatus result, const TStatusVector& status, bool raise);
bool StatusHasCode(const TStatusVector& status, std::initializer_list<TISCStatus> codes);
// The text of a client error number (empty for a number out of the table).
String FBClientErrorText(int32_t number);

// Status message parts: 4 the SQL message, 2 the client library's messages, 1 the codes line.
inline constexpr int32_t kFBStatusParts = 7;

}  // namespace vantrel
