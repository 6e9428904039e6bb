// Parameter lists and header blocks, the MIME table, and the HTTP request and response messages
// over in-memory streams with CR LF line ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/quMIME.h"
#include "base/quModules.h"
#include "base/quParams.h"
#include "base/quStreamUtils.h"
#include "base/quStreams.h"
#include "platform/Objects.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "platform/Variant.h"
#include "platform/ZStreams.h"

using namespace vantrel;

namespace {

// Returns the message of any Exception the action throws, or a marker text if it throws none;
// throws of other types are not caught.
String MsgErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

// A buffer stream with CR LF line ends over memory: reads come from `input`, writes collect in
// Written().
struct TMemoryLink {
  // Holds the input first, and the same stream then takes the writes, so Written() returns the
  // input followed by whatever was written.
  Owned<TBytesStream> data;
  Owned<TquWrapperStream> stream;
  // The wrapper does not own data, which stays owned by this link.
  explicit TMemoryLink(const std::string& input = std::string())
      : data(New<TBytesStream>(TBytes(input.begin(), input.end()))),
        stream(New<TquWrapperStream>(data.get(), u"\r\n", false)) {}
  // The bytes written after the input.
  std::string Written() const {
    // Returns the whole memory contents: with empty input this is just what was written, and a
    // reading test can check that it still equals the input.
    const TBytes& bytes = data->Bytes();
    return std::string(bytes.begin(), bytes.end());
  }
  // A count of -1 reads everything left, so this shows what a reader did not consume; the result
  // of the read is ignored.
  std::string Rest() {
    std::string rest;
    (void)stream->ReadUTF8String(rest, -1);
    return rest;
  }
};

// A request and its response over one link.
struct TExchange {
  // The link is declared first, so it is built before the request takes its stream and freed after
  // the request and response.
  TMemoryLink link;
  Owned<TwebRequest> request;
  Owned<TwebResponse> response;
  explicit TExchange(const std::string& input = std::string()) : link(input) {
    // The request has no parent; the response is built on the request and reaches the stream
    // through it.
    request = New<TwebRequest>(nullptr, link.stream.get());
    response = New<TwebResponse>(request.get());
  }
};

// ---- parameters and header blocks ----------------------------------------------------------------

TEST(HttpParams, AsStringSplitsJoinsAndAppends) {
  Owned<TquParams> params = New<TquParams>();
  // Items split on CR, quotes around a value are removed, and lookups ignore letter case, so "B"
  // finds b.
  params->SetAsString(u"a=1\rb='x y'");
  ASSERT_EQ(params->Count(), 2);
  EXPECT_EQ(params->ReadString(u"B", u"?"), u"x y");
  EXPECT_EQ(params->ReadInteger(u"a", 0), 1);
  EXPECT_EQ(params->ReadInteger(u"missing", 7), 7);
  EXPECT_EQ(params->AsString(), u"a=1\rb=x y");
  // SetAsString appends to the items. The empty item between two CRs is skipped, and "novalue" has
  // no separator, so it becomes an item with an empty name and that value.
  params->SetAsString(u"a=2\r\rnovalue");  // appended, the duplicate kept, the empty item skipped
  EXPECT_EQ(params->AsString(), u"a=1\rb=x y\ra=2\r=novalue");
  EXPECT_EQ(params->ReadInteger(u"a", 0), 1);  // the first of a name wins
  // The separator changes how AsString joins the items, while "k=v" below still parses into name k
  // and value v.
  params->SetSeparator(u":");
  params->Clear();
  params->SetAsString(u"k=v");
  EXPECT_EQ(params->AsString(), u"k:v");
  params->Add(u"n", u" 2 ");
  Scoped<TBytesStream> saved;
  params->SaveToStream(saved);
  // Saving writes one name=value line per item, ended by LF alone, with the ":" separator ignored
  // and the value's spaces kept.
  EXPECT_EQ(std::string(saved.Bytes().begin(), saved.Bytes().end()), "k=v\nn= 2 \n");
  saved.SetPosition(0);
  Owned<TquParams> loaded = New<TquParams>();
  loaded->SetSeparator(u"=");
  loaded->LoadFromStream(saved);
  // Loading trims the value " 2 " to "2".
  EXPECT_EQ(loaded->AsString(), u"k=v\rn=2");
  // With AutoRemove on, setting an empty Variant removes the item, so the count falls to 0.
  params->SetAutoRemove(true);
  params->SetValues(u"k", Variant());
  params->SetValues(u"n", Variant());
  EXPECT_EQ(params->Count(), 0);
}

TEST(HttpParams, ReadHeaderStopsAtTheEmptyLine) {
  // Four lines come before the empty line. "X:" has an empty value, the Host line ends with LF
  // alone, and "  folded" is not joined to Host. "BODY" must be left unread.
  TMemoryLink link("Content-Length: 12\r\nX:\r\nHost: example:8080\n  folded\r\n\r\nBODY");
  Owned<TquHeader> header = New<TquHeader>();
  header->ReadHeader(link.stream.get());
  ASSERT_EQ(header->Count(), 4);
  EXPECT_EQ(header->GetValues(u"content-length"), u"12");
  EXPECT_TRUE(header->FindField(u"X") != nullptr);
  EXPECT_EQ(header->GetValues(u"X"), u"");
  EXPECT_EQ(header->GetValues(u"Host"), u"example:8080");  // LF alone ends a line too
  // The folded line is a fourth item with an empty name.
  EXPECT_EQ(header->Items(3)->Name(), u"");                // no folding
  EXPECT_EQ(header->GetValues(u"missing"), u"");
  EXPECT_EQ(link.Rest(), "BODY");
  // SetValues finds the existing "X" field by name without regard to letter case and changes item
  // 1 in place.
  header->SetValues(u"x", u"set");
  EXPECT_EQ(header->Items(1)->AsString(), u"set");
  header->SetValues(u"x", u"");
  EXPECT_EQ(header->Count(), 4);  // an empty text is stored, not removed
}

TEST(HttpParams, ReadHeaderIsBounded) {
  struct {
    std::string input;
    bool raises;
    int32_t items;
  } cases[] = {
      {std::string(HeaderLineLimit + 10, 'a') + "\r\n\r\n", true, 0},
      {[] {
         std::string s;
         for (int i = 0; i <= HeaderFieldLimit; ++i) s += "A: 1\r\n";
         return s + "\r\n";
       }(),
       true, 0},
      {"A: 1\r\nB: 2", false, 2},  // the data ends before the empty line: the items stay
      {"", false, 0},
  };
  for (const auto& c : cases) {
    TMemoryLink link(c.input);
    Owned<TquHeader> header = New<TquHeader>();
    if (c.raises) {
      // The error is raised before any item is kept, so those cases expect no items.
      EXPECT_EQ(MsgErrorText([&] { header->ReadHeader(link.stream.get()); }), msg::SquHeaderTooLarge);
    } else {
      header->ReadHeader(link.stream.get());
      EXPECT_EQ(header->Count(), c.items);
    }
  }
}

TEST(HttpParams, TokensArgumentsAndRefusedTexts) {
  Owned<TquHeader> header = New<TquHeader>();
  // HasToken looks at comma-separated tokens and ignores letter case; a null field has no tokens.
  header->SetValues(u"Accept-Encoding", u"gzip, deflate");
  header->SetValues(u"Content-Disposition", u"attachment; filename=\"report 1.pdf\"");
  const TquField* encoding = header->FindField(u"accept-encoding");
  EXPECT_TRUE(HasToken(encoding, u"deflate"));
  EXPECT_TRUE(HasToken(encoding, u"GZIP"));
  EXPECT_FALSE(HasToken(encoding, u"br"));
  EXPECT_FALSE(HasToken(nullptr, u"gzip"));
  String value = u"old";
  // SubValue takes the named parameter after a semicolon and strips its quotes; a missing
  // parameter clears the value to empty rather than leaving "report 1.pdf".
  SubValue(header->FindField(u"Content-Disposition"), value, u"filename");
  EXPECT_EQ(value, u"report 1.pdf");
  SubValue(header->FindField(u"Content-Disposition"), value, u"size");
  EXPECT_EQ(value, u"");
  // CR, LF or NUL in either a name or a value is refused, and nothing is stored, so the count
  // stays 2.
  for (const String& bad : {String(u"a\rb"), String(u"a\nb"), String(u"a\0b", 3)}) {
    EXPECT_EQ(MsgErrorText([&] { header->SetValues(u"X", bad); }), msg::SmodInvalidHeaderField);
    EXPECT_EQ(MsgErrorText([&] { header->SetValues(bad, u"v"); }), msg::SmodInvalidHeaderField);
  }
  EXPECT_EQ(header->Count(), 2);
}

// ---- MIME table ----------------------------------------------------------------------------------

TEST(HttpMime, LookupsAndRows) {
  // The table has 72 rows; the first is the fallback used for unknown names.
  ASSERT_NE(MIMETypes(), nullptr);
  EXPECT_EQ(MIMETypes()->Count(), 72);
  struct {
    String name, type;
  } cases[] = {
      {u"report.PDF", u"application/pdf"},
      {u"pdf", u"application/pdf"},
      {u"PDF", u"application/pdf"},
      {u"archive.tar.gz", u"application/gzip"},
      {u"dir.d/name.", u"application/octet-stream"},
      {u"", u"application/octet-stream"},
      {u"name.unknown", u"application/octet-stream"},
      {u"dir.zip/readme", u"application/octet-stream"},
      {u"/srv/site/index.HTML", u"text/html"},
      {u"7z", u"application/x-7z-compressed"},
  };
  for (const auto& c : cases) EXPECT_EQ(FindMIME(c.name)->ContentType, c.type) << StringToUtf8(c.name);
  // An unknown name returns the first row itself.
  EXPECT_EQ(FindMIME(u"nothing"), MIMETypes()->First());
  const TquMIMEItem* woff2 = FindMIME(u"font.woff2");
  EXPECT_EQ(woff2->ContentType, u"font/woff2");
  // Features mark each row: woff2 is Compressed only, zip is Binary and Compressed, and the
  // fallback row is Binary.
  EXPECT_TRUE(woff2->Features == TMIMEFeatures{TMIMEFeature::Compressed});
  EXPECT_TRUE(FindMIME(u"zip")->Features == (TMIMEFeatures{TMIMEFeature::Binary, TMIMEFeature::Compressed}));
  EXPECT_TRUE(MIMETypes()->First()->Features == TMIMEFeatures{TMIMEFeature::Binary});
  EXPECT_EQ(MIMETypes()->Last()->Name(), u"php");
}

// ---- messages ------------------------------------------------------------------------------------

TEST(HttpMessages, RespondNotFoundExactBytes) {
  TExchange x;
  x.response->RespondNotFound();
  // The exact bytes of the 404 answer: the reason reads "NotFound" with no space, a server field
  // comes first, and the body "404 Not Found" gives Content-Length 13.
  EXPECT_EQ(x.link.Written(),
            "HTTP/1.1 404 NotFound\r\nserver: quarnet.server/v1\r\nContent-Length: 13\r\n"
            "Content-Type: text/plain\r\n\r\n404 Not Found");
}

TEST(HttpMessages, RequestFieldsInOrder) {
  // KeepAlive ovUndefined writes no Connection field, ovNo writes "close" and ovYes "Keep-Alive".
  // AcceptCompressing ovNo drops Accept-Encoding. Host always follows the head line.
  struct {
    TmodOptionValue keepAlive, acceptCompressing;
    const char* fields;
  } cases[] = {
      {ovUndefined, ovUndefined, "Accept: */*\r\nAccept-Encoding: gzip, deflate\r\n"},
      {ovNo, ovUndefined, "Accept: */*\r\nConnection: close\r\nAccept-Encoding: gzip, deflate\r\n"},
      {ovYes, ovNo, "Accept: */*\r\nConnection: Keep-Alive\r\n"},
  };
  for (const auto& c : cases) {
    TExchange x;
    x.request->SetHead(u"GET /a HTTP/1.1");
    x.request->SetHost(u"h");
    x.request->Use.KeepAlive = c.keepAlive;
    x.request->Use.AcceptCompressing = c.acceptCompressing;
    x.request->SendHeader();
    EXPECT_EQ(x.link.Written(), std::string("GET /a HTTP/1.1\r\nHost: h\r\n") + c.fields +
                                    "User-Agent: quarnetWebModule/1.1\r\n\r\n");
  }
  // Caller fields come first and Host is written even when empty; Content-Length follows Host, the
  // cookie comes last, and its two names are joined with a dot.
  TExchange x;  // caller fields first, cookies after the fields
  x.request->SetHead(u"POST / HTTP/1.1");
  x.request->AddHeader(u"X-Key", u"k");
  x.request->SetContentLength(5);
  x.request->Use.AcceptCompressing = ovNo;
  x.request->SetCookie(u"s", u"id", u"1");
  x.request->SendHeader();
  EXPECT_EQ(x.link.Written(),
            "POST / HTTP/1.1\r\nX-Key: k\r\nHost: \r\nContent-Length: 5\r\nAccept: */*\r\n"
            "User-Agent: quarnetWebModule/1.1\r\nCookie: s.id=1\r\n\r\n");
}

TEST(HttpMessages, TriggerSendsTheHeaderOnceBeforeTheBody) {
  TExchange x;
  x.response->SetAnswer(hrOK);
  // With the trigger on, the first body write sends the header, with no Content-Length, and later
  // writes add only body. An empty string writes nothing and returns false.
  x.response->SetTrigger(true);
  EXPECT_TRUE(x.response->WriteString(u"ab"));
  EXPECT_TRUE(x.response->WriteString(u"cd"));
  EXPECT_FALSE(x.response->WriteString(u""));
  EXPECT_EQ(x.link.Written(), "HTTP/1.1 200 OK\r\nserver: quarnet.server/v1\r\n\r\nabcd");
  x.response->SetTrigger(false);
  x.link.stream.reset();  // the stream goes first: freeing the response later is still safe
}

TEST(HttpMessages, SendStreamForms) {
  {
    TExchange x;
    x.response->SetAnswer(hrOK);
    // An empty body sends the header only, with no Content-Length, and returns false.
    EXPECT_FALSE(x.response->SendString(u""));
    EXPECT_EQ(x.link.Written(), "HTTP/1.1 200 OK\r\nserver: quarnet.server/v1\r\n\r\n");
  }
  const std::string text(3000, 'z');
  {
    TExchange x;
    // The request allows compression, so 3000 bytes go out gzip-packed, and Content-Length is the
    // packed size, not 3000.
    x.request->SetMode({smAllowCompress});
    x.response->SetAnswer(hrOK);
    EXPECT_TRUE(x.response->SendString(Utf8ToString(text)));
    const std::string out = x.link.Written();
    const size_t body = out.find("\r\n\r\n") + 4;
    const TBytes packed(out.begin() + long(body), out.end());
    EXPECT_NE(out.find("Content-Length: " + std::to_string(packed.size()) + "\r\n"), std::string::npos);
    EXPECT_NE(out.find("Content-Encoding: gzip\r\n"), std::string::npos);
    const TBytes plain = ZDecompressBytes(packed, zwbGzip);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
  }
  {
    TExchange x;
    x.request->SetMode({smAllowCompress});
    x.response->SetAnswer(hrOK);
    Scoped<TBytesStream> source(TBytes(text.begin(), text.end()));
    // An already compressed body is sent as it is: plain length and no Content-Encoding field.
    EXPECT_TRUE(x.response->SendStream(source, int64_t(text.size()), {sndoAlreadyCompressed}));
    EXPECT_EQ(x.link.Written(),
              "HTTP/1.1 200 OK\r\nserver: quarnet.server/v1\r\nContent-Length: 3000\r\n\r\n" + text);
  }
  // Answers without a body send the header only: a HEAD answer with the body's length.
  struct {
    // SendString still returns true for these answers, but no body bytes are written; only HEAD
    // gives a Content-Length, the 5 bytes of "body!".
    const char* method;
    TmodAnswer answer;
    std::string written;
  } bodiless[] = {
      {"HEAD", hrOK, "HTTP/1.1 200 OK\r\nserver: quarnet.server/v1\r\nContent-Length: 5\r\n\r\n"},
      {"GET", hrNoContent, "HTTP/1.1 204 No Content\r\nserver: quarnet.server/v1\r\n\r\n"},
      {"GET", hrNotModified, "HTTP/1.1 304 Not Modified\r\nserver: quarnet.server/v1\r\n\r\n"},
      {"GET", hrSwitchingProtocols, "HTTP/1.1 101 Switching Protocols\r\nserver: quarnet.server/v1\r\n\r\n"},
  };
  for (const auto& c : bodiless) {
    TExchange x;
    x.request->Info.Method = Latin1ToString(c.method);
    x.response->SetAnswer(c.answer);
    EXPECT_TRUE(x.response->SendString(u"body!"));
    EXPECT_EQ(x.link.Written(), c.written) << c.method << " " << int(c.answer);
  }
}

TEST(HttpMessages, SendFileDispositionsAndStamps) {
  // The process id makes the folder name unique for each process.
  const std::string folder =
      std::filesystem::temp_directory_path() / ("vantrel_http_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.zip", "b.pdf"}) std::ofstream(folder + "/" + name) << "12345";
  {
    TExchange x;
    // A zip file goes out as an attachment, with its table type, a cache time, Last-Modified, an
    // ETag quoting the response's Stamp(), and the 5 file bytes last.
    EXPECT_TRUE(x.response->SendFile(Utf8ToString(folder + "/a.zip"), u"", {}));
    const std::string out = x.link.Written();
    EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(out.find("\r\nContent-Disposition: attachment;filename=\"a.zip\"\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\nContent-Type: application/zip\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\nCache-Control: public, max-age=3600\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\nLast-Modified: "), std::string::npos);
    EXPECT_NE(out.find("\r\nETag: \"" + StringToUtf8(x.response->Stamp()) + "\"\r\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 9), "\r\n\r\n12345");

    TExchange again;  // the peer holds the stamp: nothing is sent unless asked to resend
    // When the request already holds the stamp, SendFile writes nothing, sets 304 and returns
    // false; fdResend sends the file anyway.
    again.request->SetStamp(x.response->Stamp());
    EXPECT_FALSE(again.response->SendFile(Utf8ToString(folder + "/a.zip"), u"", {}));
    EXPECT_EQ(again.response->Answer(), hrNotModified);
    EXPECT_EQ(again.link.Written(), "");
    EXPECT_TRUE(again.response->SendFile(Utf8ToString(folder + "/a.zip"), u"", {fdResend}));
  }
  {
    TExchange x;
    EXPECT_TRUE(x.response->SendFile(Utf8ToString(folder + "/b.pdf"), u"", {}));
    // A pdf gets no Content-Disposition field.
    EXPECT_EQ(x.link.Written().find("Content-Disposition"), std::string::npos);
    EXPECT_NE(x.link.Written().find("Content-Type: application/pdf\r\n"), std::string::npos);
  }
  {
    TExchange x;
    // A missing file returns false and sets the answer to 404.
    EXPECT_FALSE(x.response->SendFile(Utf8ToString(folder + "/none.pdf"), u"", {}));
    EXPECT_EQ(x.response->Answer(), hrNotFound);
  }
  std::filesystem::remove_all(folder);
}

TEST(HttpMessages, StatusLinesAndAnswers) {
  TExchange x;
  struct {
    String head;
    int32_t code;
    String result, version;
  } cases[] = {
      {u"HTTP/1.1 201 Created", 201, u"Created", u"HTTP/1.1"},
      {u"HTTP/1.1 404 Not Found", 404, u"Not", u"HTTP/1.1"},
      {u"garbage", 0, u"", u"garbage"},
      {u"", 0, u"", u""},
  };
  // SetHead makes the answer hrCustom and splits the line on spaces. The result is only the word
  // after the code, "Not" for "Not Found". A line with no code gives code 0 and keeps its first
  // word as the version.
  for (const auto& c : cases) {
    x.response->SetHead(c.head);
    EXPECT_EQ(x.response->Answer(), hrCustom);
    EXPECT_EQ(x.response->StatusCode(), c.code);
    EXPECT_EQ(x.response->StatusResult(), c.result);
    EXPECT_EQ(x.response->StatusVersion(), c.version);
  }
  // SetAnswer builds the head from the table; hrCustom has no head line.
  x.response->SetAnswer(hrNotFound);
  EXPECT_EQ(x.response->Head(), u"HTTP/1.1 404 NotFound");
  x.response->SetAnswer(hrServiceUnavailable);
  EXPECT_EQ(x.response->Head(), u"HTTP/1.1 503 Service Unavailable");
  x.response->SetAnswer(hrCustom);
  EXPECT_EQ(x.response->Head(), u"");
}

TEST(HttpMessages, Cookies) {
  Owned<TquwCookie> cookie = New<TquwCookie>(u"sid", u"abc");
  cookie->Stricted = true;
  cookie->SetPath(u"/App");
  // The order is value, max-age, Secure, SameSite, Domain and Path. Fields not set are left out.
  EXPECT_EQ(cookie->GenerateValue(), u"abc; SameSite=Strict; Path=/App");
  cookie->ResetChanged();
  // Changed compares with letter case counted.
  cookie->SetValue(u"ABC");  // a value differing only in letter case is a new value
  EXPECT_TRUE(cookie->Changed());
  EXPECT_EQ(cookie->Value(), u"ABC");
  // The domain is stored in lower case.
  cookie->SetDomain(u"Example.COM");
  cookie->SetAge(60);
  cookie->Secured = true;
  EXPECT_EQ(cookie->GetText(),
            u"sid=ABC; max-age=60; Secure; SameSite=Strict; Domain=example.com; Path=/App");
  // Delete sets max-age to 0 and keeps the other attributes.
  cookie->Delete();
  EXPECT_EQ(cookie->GenerateValue(),
            u"ABC; max-age=0; Secure; SameSite=Strict; Domain=example.com; Path=/App");

  Owned<TquwCookies> cookies = New<TquwCookies>();
  // Quotes are removed from b's value, the empty item between two semicolons is skipped, and "c"
  // with no "=" becomes a value with an empty name. The texts are rejoined with "; ", without the
  // quotes.
  cookies->SetRequestText(u"a=1; b=\"x;y\" ;; c");
  ASSERT_EQ(cookies->Count(), 3);
  EXPECT_EQ(cookies->GetValues(u"B"), u"x;y");
  EXPECT_EQ(cookies->GetRequestText(), u"a=1; b=x;y; =c");
  cookies->SetRequestText(u"a=1; b=\"x;y\"");
  EXPECT_EQ(cookies->GetRequestText(), u"a=1; b=x;y");
  // An empty request text removes all cookies.
  cookies->SetRequestText(u"");
  EXPECT_EQ(cookies->Count(), 0);
}

TEST(HttpMessages, MisuseMessagesAndRefusedFields) {
  TExchange x;
  // With no head set, SendHeader raises before writing anything.
  EXPECT_EQ(MsgErrorText([&] { x.response->SendHeader(); }), msg::SmodHeadNotSet);
  EXPECT_EQ(x.link.Written(), "");
  x.response->SetAnswer(hrOK);
  // Header()->Add skips the check on the text, but SendHeader checks every field before writing,
  // so the link stays empty.
  x.response->Header()->Add(u"X-Raw", u"a\r\nInjected: 1");  // past the checked writers
  EXPECT_EQ(MsgErrorText([&] { x.response->SendHeader(); }), msg::SmodInvalidHeaderField);
  EXPECT_EQ(x.link.Written(), "");  // refused before anything was written
  EXPECT_EQ(MsgErrorText([&] { x.response->AddHeader(u"X", u"a\nb"); }), msg::SmodInvalidHeaderField);
  EXPECT_EQ(MsgErrorText([&] { x.response->PutHeader(u"X", u"a\rb"); }), msg::SmodInvalidHeaderField);
  x.response->Header()->RemoveByName(u"X-Raw");
  // A cookie value is checked only when the header is sent.
  x.response->SetCookie(u"c", u"v\r\n");
  EXPECT_EQ(MsgErrorText([&] { x.response->SendHeader(); }), msg::SmodInvalidHeaderField);
  x.response->Cookies()->Clear();
  x.response->SendHeader();
  // After the header is sent, each change to it raises; AddHeader's message ends with the head
  // line already sent.
  EXPECT_EQ(MsgErrorText([&] { x.response->SendHeader(); }), msg::SmodHeaderIsSent);
  EXPECT_EQ(MsgErrorText([&] { x.response->AddHeader(u"A", u"b"); }),
            String(msg::SmodHeaderAlreadySentHead) + u"HTTP/1.1 200 OK");
  EXPECT_EQ(MsgErrorText([&] { x.response->PutHeader(u"A", u"b"); }), msg::SmodHeaderIsSent);
  EXPECT_EQ(MsgErrorText([&] { x.response->SetAnswer(hrOK); }), msg::SmodHeaderAlreadySent);
  // One chunked proxy is bound to a stream, so setting a second one raises.
  x.request->UseChunked(true);
  Owned<TquChunkStreamProxy> other = New<TquChunkStreamProxy>();
  EXPECT_EQ(MsgErrorText([&] { x.request->SetChunkedProxy(other.get()); }), msg::SmodChunkedAlreadySet);
  TMemoryLink next;  // another stream gets a proxy of its own
  // Moving the request to another stream drops its proxy, and chunking again puts a new proxy on
  // that stream.
  x.request->SetStream(next.stream.get(), false);
  EXPECT_EQ(x.request->ChunkedProxy(), nullptr);
  x.request->UseChunked(true);
  EXPECT_EQ(next.stream->Proxy(), static_cast<TquStreamProxy*>(x.request->ChunkedProxy()));
  // next is declared later and freed first, so the request is moved back to the first link's
  // stream before that happens.
  x.request->SetStream(x.link.stream.get(), false);
}

// A command whose hooks mark the header: before it, inside it after the fields, after it.
class THookCommand : public TquCustomCommand {
 public:
  // Records the order in which the hooks run.
  std::string log;
  void DoBeforeHeader(TmodCommunicate*) override { log += "before;"; }
  void DoWriteHeader(TmodCommunicate* sender) override {
    // The extra field goes out after the response's own fields.
    log += "write;";
    (void)sender->Stream()->WriteUTF8Line(String(u"X-Hook: 1"));
  }
  void DoAfterHeader(TmodCommunicate*) override { log += "after;"; }
  void Start(TquBufferStream* stream) {
    // The request must be set before CreateResponse, which the next test shows links the new
    // response to Request().
    FOwnedRequest = CreateRequest(stream);
    FRequest = FOwnedRequest.get();
    FResponse = CreateResponse();
  }

 private:
  // Owns the request; FRequest only points at it.
  Owned<TmodRequest> FOwnedRequest;
};

TEST(HttpMessages, CommandHooksAndReceivedRequests) {
  TMemoryLink link;
  Owned<THookCommand> command = New<THookCommand>();
  command->Start(link.stream.get());
  ASSERT_EQ(command->Response()->Request(), command->Request());
  EXPECT_EQ(command->Response()->Parent(), command.get());
  command->Response()->SetAnswer(hrNoContent);
  // A list of values is joined with ", ". This response writes no server field, unlike the
  // TwebResponse answers in the other tests.
  command->Response()->AddHeader(u"A", {u"x", u"y"});
  command->Response()->SendHeader();
  EXPECT_EQ(command->log, "before;write;after;");
  EXPECT_EQ(link.Written(), "HTTP/1.1 204 No Content\r\nA: x, y\r\nX-Hook: 1\r\n\r\n");

  struct {
    TmodOptionValue use;
    const char* connection;
    bool keepAlive;
  } cases[] = {{ovUndefined, "keep-alive", true},
               {ovUndefined, "", false},
               {ovYes, "", true},
               {ovYes, "Close", false},
               {ovNo, "Keep-Alive", false}};
  for (const auto& c : cases) {
    TExchange x(
        std::string("POST /x HTTP/1.1\r\nHost: h\r\nCookie: a=1; b=2\r\nAccept: text/*\r\n"
                    "Accept-Encoding: deflate, gzip\r\nContent-Encoding: gzip\r\nIf-None-Match: s1\r\n"
                    "Transfer-Encoding: chunked\r\nConnection: ") +
        c.connection + "\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    x.request->Use.KeepAlive = c.use;
    x.request->ReceiveHeader();
    EXPECT_EQ(x.request->Head(), u"POST /x HTTP/1.1");
    EXPECT_EQ(x.request->KeepAlive(), c.keepAlive) << c.connection;
    EXPECT_EQ(x.request->Host(), u"h");
    EXPECT_EQ(x.request->Accept(), u"text/*");
    EXPECT_EQ(x.request->Cookies()->GetValues(u"b"), u"2");
    // If-None-Match becomes the stamp; Accept-Encoding turns on smAllowCompress and
    // Content-Encoding gzip turns on smRequestCompress.
    EXPECT_EQ(x.request->Stamp(), u"s1");
    EXPECT_TRUE(x.request->Mode() == (TStreamMode{smRequestCompress, smAllowCompress}));
    EXPECT_TRUE(x.request->Chunked());
    // A chunked request has no length, so ContentLength is 0.
    EXPECT_EQ(x.request->ContentLength(), 0);
  }
  // The answer to a chunked request goes out plain: the request's proxy ends with its body.
  TExchange x("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  x.request->ReceiveHeader();
  // After the header, the chunk proxy turns the body into plain "abc".
  EXPECT_EQ(x.link.Rest(), "abc");
  const size_t sent = x.link.Written().size();
  x.response->SetAnswer(hrOK);
  EXPECT_TRUE(x.response->SendString(u"ok"));
  // The answer is sent with a plain length: the request's chunking does not carry over to it.
  EXPECT_EQ(x.link.Written().substr(sent),
            "HTTP/1.1 200 OK\r\nserver: quarnet.server/v1\r\nContent-Length: 2\r\n\r\nok");
}

TEST(HttpMessages, RequestReadsAndResponseCasts) {
  TMemoryLink link("line one\r\nabcdef");
  // A plain TmodRequest reads a line without its CR LF, then exactly 3 bytes.
  Owned<TmodRequest> plain = New<TmodRequest>(nullptr, link.stream.get());
  String s;
  EXPECT_TRUE(plain->ReadLine(s));
  EXPECT_EQ(s, u"line one");
  EXPECT_TRUE(plain->ReadString(s, 3));
  EXPECT_EQ(s, u"abc");
  plain->Info.Address = u"api/send";
  plain->Info.Query = u"a=1";
  // CollectURI puts "/" before the address and "?" before the query; after Clear it is just "/".
  EXPECT_EQ(plain->CollectURI(), u"/api/send?a=1");
  plain->Clear();
  EXPECT_EQ(plain->CollectURI(), u"/");
  Owned<TwebResponse> response = New<TwebResponse>(plain.get());
  // TwebResponse::Request() casts to TwebRequest and raises for a plain request, while the base
  // accessor returns it as it is.
  EXPECT_THROW(response->Request(), EInvalidCast);
  EXPECT_EQ(response->TmodResponse::Request(), plain.get());
}

TEST(HttpMessages, OriginDomain) {
  Owned<TmodHeader> header = New<TmodHeader>();
  // With no Origin the domain is empty, and Host defaults to "localhost".
  EXPECT_EQ(header->Domain(), u"");
  EXPECT_EQ(header->Host(), u"localhost");
  for (const auto& [origin, domain] :
       std::vector<std::pair<String, String>>{{u"https://Example.com:8443/path", u"Example.com"},
                                              {u"HTTP://h/x", u"h"},
                                              {u"plain", u"plain"},
                                              {u"https://", u""}}) {
    header->SetValues(u"Origin", origin);
    EXPECT_EQ(header->Domain(), domain);
  }
}

// Received responses: the framing of the body and what the header sets.
TEST(HttpMessages, ReceivedResponsesFrameTheirBodies) {
  const TBytes packed = ZCompressBytes(TBytes{'h', 'i', '!'}, zcDefault, zwbGzip);
  const std::string gz(packed.begin(), packed.end());
  char size[16];
  // The chunk size line is the gzip length in hexadecimal.
  std::snprintf(size, sizeof size, "%zX", gz.size());
  struct {
    const char* method;
    std::string input, body, rest;
  } cases[] = {
      {"GET", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\nNEXT", "", "NEXT"},
      {"GET", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcNEXT", "abc", "NEXT"},
      {"GET", "HTTP/1.1 204 No Content\r\n\r\nNEXT", "", "NEXT"},
      {"GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\nNEXT", "", "NEXT"},
      {"GET", "HTTP/1.1 101 Switching Protocols\r\n\r\nNEXT", "", "NEXT"},
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nNEXT", "", "NEXT"},
      {"GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 99\r\n\r\n3\r\nabc\r\n0\r\n\r\nNEXT",
       "abc", "NEXT"},
      {"GET", "HTTP/1.1 200 OK\r\n\r\nto the end", "to the end", ""},
      {"GET",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
           "\r\n\r\n" + gz + "NEXT",
       "hi!", "NEXT"},
      {"GET",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) +
           "\r\n" + gz + "\r\n0\r\n\r\nNEXT",
       "hi!", "NEXT"},
      {"GET",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(2 * gz.size()) +
           "\r\n\r\n" + gz + gz + "NEXT",
       "hi!hi!", "NEXT"},  // gzip members one after another
  };
  for (const auto& c : cases) {
    TExchange x(c.input);
    x.request->Info.Method = Latin1ToString(c.method);
    // Set before receiving to show that ReceiveHeader resets the length.
    x.response->SetContentLength(1234);  // an earlier response's length never carries over
    x.response->ReceiveHeader();
    Scoped<TBytesStream> body;
    EXPECT_EQ(x.response->ReceiveStream(body), int64_t(c.body.size())) << c.input;
    EXPECT_EQ(std::string(body.Bytes().begin(), body.Bytes().end()), c.body) << c.input;
    // Removing the proxies lets Rest read the bytes after the body straight from the stream.
    x.request->DisableProxies();
    EXPECT_EQ(x.link.Rest(), c.rest) << c.input;
    EXPECT_EQ(x.link.Written(), c.input) << "nothing may be written while reading";
  }
  TExchange x(
      "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nConnection: Keep-Alive\r\n"
      "Content-Disposition: attachment; filename=\"r.pdf\"\r\nContent-Type: text/x\r\n\r\n");
  x.response->ReceiveHeader();
  EXPECT_EQ(x.response->Stamp(), u"v1");
  EXPECT_TRUE(x.response->KeepAlive());
  EXPECT_EQ(x.response->DispositionFile(), u"r.pdf");
  EXPECT_EQ(x.response->ContentType(), u"text/x");
  // Without Content-Length the length is -1, and the header's only state is that it was received.
  EXPECT_EQ(x.response->ContentLength(), -1);
  EXPECT_TRUE(x.response->Header()->States() == TmodHeaderStates{resHeaderReceived});
  // Content-Length is decimal digits only; a header cut off before its empty line is no message.
  struct {
    std::string input;
    const char16_t* error;
  } broken[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: x1\r\n\r\n", msg::SmodInvalidContentLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", msg::SmodInvalidContentLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", msg::SmodInvalidContentLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\n\r\n", msg::SmodInvalidContentLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5.0\r\n\r\n", msg::SmodInvalidContentLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", msg::SmodInvalidContentLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0x5\r\n\r\n", msg::SmodInvalidContentLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\n", msg::SmodInvalidContentLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", msg::SmodInvalidContentLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", msg::SmodInvalidContentLength},
      {"", msg::SmodHeaderTruncated},
      {"HTTP/1.1 200 OK", msg::SmodHeaderTruncated},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", msg::SmodHeaderTruncated},
      {"HTTP/1.1 200 OK\r\nX: y", msg::SmodHeaderTruncated},
  };
  for (const auto& c : broken) {
    TExchange y(c.input);
    EXPECT_EQ(MsgErrorText([&] { y.response->ReceiveHeader(); }), c.error) << c.input;
  }
  // INT64_MAX itself is still accepted.
  TExchange largest("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n");
  largest.response->ReceiveHeader();
  EXPECT_EQ(largest.response->ContentLength(), INT64_MAX);
  TExchange shortBody("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  shortBody.response->ReceiveHeader();
  Scoped<TBytesStream> body;
  // A body shorter than its Content-Length raises with both counts, 3 of 10.
  EXPECT_EQ(MsgErrorText([&] { shortBody.response->ReceiveStream(body); }), u"Body ends after 3 of 10 bytes");
}

}  // namespace
