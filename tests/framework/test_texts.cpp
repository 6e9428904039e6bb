// The encrypted text form, the text key file, TLV text, header pairs and connection settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelClasses_texts.h"

using namespace vantrel;

namespace {

// The tag is 50 characters long, as asserted below. Encrypted text and saved DBPassword values
// start with it.
const String kTextTag = u"<encrypt type=\"hs\" version=\"1.0\" encoding=\"utf-8\">";

// A key file in a fresh temporary folder; the default key comes back at the end.
class TextKeyFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, which gives each test its own folder. If it fails,
  // ASSERT ends SetUp before FFolder is set.
  void SetUp() override {
    char folder[] = "/tmp/vantrel-textkey-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    FFolder = folder;
  }
  // The built-in key is restored first so that later tests do not encrypt with a file that is
  // about to be deleted. remove also deletes the pipe one test makes, so rmdir finds the folder
  // empty.
  void TearDown() override {
    SetTextKeyFile(String());
    std::remove(KeyPath().c_str());
    rmdir(FFolder.c_str());
  }
  std::string KeyPath() const { return FFolder + "/text.key"; }
  // The temporary ofstream is closed at the end of its statement, so chmod always acts on a
  // complete file.
  void WriteKey(const std::string& content, mode_t mode) {
    std::ofstream(KeyPath()) << content;
    chmod(KeyPath().c_str(), mode);
  }
  std::string FFolder;
};

}  // namespace

TEST(EncryptedText, FormAndRoundTrips) {
  EXPECT_EQ(EncryptText(u""), u"");
  EXPECT_EQ(DecryptText(u""), u"");
  const String hello = u"h\u00e9llo";  // 6 UTF-8 bytes
  const String encrypted = EncryptText(hello);
  ASSERT_EQ(kTextTag.size(), 50u);
  ASSERT_EQ(encrypted.size(), 50u + 12u);
  EXPECT_EQ(encrypted.substr(0, 50), kTextTag);
  for (Char c : encrypted.substr(50)) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
  EXPECT_EQ(DecryptText(encrypted), hello);

  const String hex = encrypted.substr(50);
  // Decryption accepts bare hex or any tag enclosed in "<" and ">". A "<" with no closing ">"
  // yields the empty string.
  EXPECT_EQ(DecryptText(hex), hello);                                        // bare hex
  EXPECT_EQ(DecryptText(u"<encrypt type='x' other=\"a b\">" + hex), hello);  // another tag
  EXPECT_EQ(DecryptText(u"<encrypt type=\"hs\"" + hex), u"");                // "<" without ">"

  // Long texts and texts outside the ANSI code page.
  String long_;
  // 2000 Arabic-block characters plus an emoji, which UTF-16 stores as a surrogate pair.
  for (int i = 0; i < 2000; ++i) long_ += static_cast<Char>(u'\u0600' + i % 200);
  long_ += u"\U0001F600";
  EXPECT_EQ(DecryptText(EncryptText(long_)), long_);
  // One keystream per text: equal texts give equal hex.
  EXPECT_EQ(EncryptText(u"abc"), EncryptText(u"abc"));
}

TEST(EncryptedText, BrokenInputNeverFails) {
  // A fixed seed makes the 300 random inputs the same on every run. The inputs mix hex digits, tag
  // characters and non-ASCII characters.
  std::mt19937 random(32);
  for (int round = 0; round < 300; ++round) {
    String text;
    const int length = static_cast<int>(random() % 120);
    for (int i = 0; i < length; ++i) {
      static const char16_t kAlphabet[] = u"0123456789ABCDEFabcdefXYZ<>=\" '\u00e9\u0600";
      // The "- 1" leaves the array's terminating null out of the draw.
      text += kAlphabet[random() % (sizeof kAlphabet / sizeof(char16_t) - 1)];
    }
    EXPECT_NO_THROW((void)DecryptText(text));
    Scoped<TBytesStream> sink;
    EXPECT_NO_THROW(DecryptTextToStream(text, sink));
  }
}

// The same text encrypts differently under the file key. Once the built-in key is back, the
// file-keyed text no longer decrypts to the original, while text encrypted under the built-in key
// still does.
TEST_F(TextKeyFileTest, KeyFileReplacesTheBuiltInKey) {
  const String underDefault = EncryptText(u"secret");
  WriteKey("00112233445566778899aabbccddeeff\n", 0600);
  SetTextKeyFile(Utf8ToString(KeyPath()));
  const String underFile = EncryptText(u"secret");
  EXPECT_NE(underFile, underDefault);
  EXPECT_EQ(DecryptText(underFile), u"secret");
  SetTextKeyFile(String());
  EXPECT_NE(DecryptText(underFile), u"secret");
  EXPECT_EQ(DecryptText(underDefault), u"secret");
}

// Modes 0644 and 0640 let group or others read the file and are refused. Too few digits, too many
// digits, non-hex digits and junk after blanks are refused as well. A trailing newline alone is
// accepted, as the previous test shows.
TEST_F(TextKeyFileTest, RefusedKeyFilesKeepThePresentKey) {
  const String underDefault = EncryptText(u"secret");
  struct Case {
    std::string content;
    mode_t mode;
    const char16_t* fragment;
  };
  const Case cases[] = {
      {"00112233445566778899aabbccddeeff", 0644, u"can be read by other users"},
      {"00112233445566778899aabbccddeeff", 0640, u"can be read by other users"},
      {"0011", 0600, u"does not hold 32 hexadecimal digits"},
      {"00112233445566778899aabbccddeeffAA", 0600, u"does not hold 32 hexadecimal digits"},
      {"zz112233445566778899aabbccddeeff", 0600, u"does not hold 32 hexadecimal digits"},
      {"00112233445566778899aabbccddeeff" + std::string(200, ' ') + "junk", 0600,
       u"does not hold 32 hexadecimal digits"},
  };
  for (const auto& c : cases) {
    WriteKey(c.content, c.mode);
    try {
      SetTextKeyFile(Utf8ToString(KeyPath()));
      ADD_FAILURE() << "accepted " << c.content << " mode " << std::oct << c.mode;
    } catch (const EzelException& e) {
      EXPECT_NE(e.Message().find(c.fragment), String::npos) << StringToUtf8(e.Message());
    }
    // After each refusal, encryption still matches the built-in key's output.
    EXPECT_EQ(EncryptText(u"secret"), underDefault);
  }
  std::remove(KeyPath().c_str());
  EXPECT_THROW(SetTextKeyFile(Utf8ToString(KeyPath())), EzelException);  // missing
  EXPECT_THROW(SetTextKeyFile(Utf8ToString(FFolder)), EzelException);    // a folder
  ASSERT_EQ(mkfifo(KeyPath().c_str(), 0600), 0);                         // a pipe: refused, not waited on
  EXPECT_THROW(SetTextKeyFile(Utf8ToString(KeyPath())), EzelException);
}

TEST_F(TextKeyFileTest, KeyFileOfAnotherUserIsRefused) {
  // Its owner can read it, whatever its mode says. Only root can give a file away.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  WriteKey("00112233445566778899aabbccddeeff\n", 0600);
  // 65534 is used here only as an owner different from the running user.
  ASSERT_EQ(chown(KeyPath().c_str(), 65534, 65534), 0);
  try {
    SetTextKeyFile(Utf8ToString(KeyPath()));
    ADD_FAILURE() << "accepted a key file of another user";
  } catch (const EzelException& e) {
    EXPECT_NE(e.Message().find(u"belongs to another user"), String::npos) << StringToUtf8(e.Message());
  }
}

TEST(TLVText, EntriesAndLimits) {
  // "\r\n\n" and "\n\r" give the same output, and blank or whitespace-only lines add no entry of
  // their own. Input with no entries yields the empty string.
  EXPECT_EQ(TextToTLVBase64(u"A\r\n\nBC"), u"AQFBAwJCQw==");  // 01 01 41 03 02 42 43
  EXPECT_EQ(TextToTLVBase64(u"A\n\rBC"), u"AQFBAwJCQw==");
  EXPECT_EQ(StringsToTLVBase64({u"A", u"", u"BC"}), u"AQFBAwJCQw==");
  EXPECT_EQ(StringsToTLVBase64({u" A\t", u"", u"BC "}), u"AQFBAwJCQw==");  // trimmed
  EXPECT_EQ(StringsToTLVBase64({}), u"");
  EXPECT_EQ(StringsToTLVBase64({u"", u"  ", u"\t\r"}), u"");
  EXPECT_EQ(TextToTLVBase64(u""), u"");

  std::vector<String> lines(255, u"x");
  EXPECT_NO_THROW((void)StringsToTLVBase64(lines));
  lines.push_back(u"x");
  EXPECT_THROW((void)StringsToTLVBase64(lines), EzelException);
  EXPECT_NO_THROW((void)StringsToTLVBase64({String(255, u'a')}));
  EXPECT_THROW((void)StringsToTLVBase64({u"ok", String(128, u'\u00e9')}), EzelException);  // 256 bytes

  // Random UTF-16 units below 0x3000 in lines of up to 600 characters. EzelException, for instance
  // from an over-long line, is allowed; any other exception fails the test.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    String text;
    for (int i = static_cast<int>(random() % 600); i > 0; --i) text += static_cast<Char>(random() % 0x3000);
    try {
      (void)TextToTLVBase64(text);
    } catch (const EzelException&) {
    }
  }
}

TEST(Headers, PairsOfABlankSeparatedText) {
  // Blank-separated name=value pairs; the quotes around a value that contains a blank are removed.
  const auto headers = TzelHeaders::Create(u"a=1 b=\"x y\"");
  ASSERT_EQ(headers.FItems.size(), 2u);
  EXPECT_EQ(headers.FItems[0].Name, u"a");
  EXPECT_EQ(headers.FItems[0].Value, u"1");
  EXPECT_EQ(headers.FItems[1].Name, u"b");
  EXPECT_EQ(headers.FItems[1].Value, u"x y");
}

TEST(ConnectionInfo, BagAndJsonForms) {
  TzelConnectionInfo info;
  info.UseSSL = true;
  info.SimpleConnection = false;
  info.DBService = false;
  info.IgnoreVersion = true;
  // Clear sets SimpleConnection and DBService back to true and UseSSL to false, but leaves
  // IgnoreVersion as it was.
  info.Clear();
  EXPECT_TRUE(info.SimpleConnection);
  EXPECT_TRUE(info.DBService);
  EXPECT_FALSE(info.UseSSL);
  EXPECT_TRUE(info.IgnoreVersion);
  EXPECT_EQ(info.DBName, u"");

  auto bag = CreateMiscParams();
  // Without a DBName, Save writes nothing to the bag.
  info.Save(bag);  // no DBName
  EXPECT_EQ(bag->Text(), u"");

  TzelConnectionInfo full;
  full.DBName = u"att";
  full.DBHost = u"db.local";
  full.DBPort = u"5432";
  full.DBUserName = u"svc";
  full.DBPassword = u"p\u00e4ss=;word";
  full.UserName = u"admin";
  full.UseSSL = true;
  full.SimpleConnection = false;
  full.AppGuid = u"{1}";
  full.Language = u"ar";
  full.DBService = false;
  full.DBServicePort = u"981";
  // Save stores the password encrypted: the stored value starts with the tag, the plain password
  // appears nowhere in the bag's text, and Load decrypts it back.
  full.Save(bag);
  EXPECT_TRUE(bag->Param(u"DBPassword")->AsString().starts_with(kTextTag));
  EXPECT_EQ(bag->Text().find(u"p\u00e4ss"), String::npos);
  TzelConnectionInfo back;
  back.Load(bag);
  EXPECT_EQ(back.DBName, full.DBName);
  EXPECT_EQ(back.DBHost, full.DBHost);
  EXPECT_EQ(back.DBPort, full.DBPort);
  EXPECT_EQ(back.DBUserName, full.DBUserName);
  EXPECT_EQ(back.DBPassword, full.DBPassword);
  EXPECT_EQ(back.UserName, full.UserName);
  EXPECT_EQ(back.AppGuid, full.AppGuid);
  EXPECT_EQ(back.Language, full.Language);
  EXPECT_EQ(back.DBServicePort, full.DBServicePort);
  EXPECT_TRUE(back.UseSSL);
  EXPECT_FALSE(back.SimpleConnection);
  EXPECT_FALSE(back.DBService);

  // A bag with a plain password is read as it stands.
  auto plain = CreateMiscParamsFromText(u"DBName=x\r\nDBPassword=plain\r\n", u"");
  // SimpleConnection comes back true even though the previous Load set it false, so a key missing
  // from the bag does not keep its earlier value.
  back.Load(plain);
  EXPECT_EQ(back.DBPassword, u"plain");
  EXPECT_TRUE(back.SimpleConnection);

  // The Base64 JSON form: UTF-16LE JSON with the password encrypted.
  String password = EncryptText(u"s3cret");
  // The tag contains quotes, so each one gets a backslash to stay valid JSON. The loop steps 2
  // characters to move past the inserted pair.
  for (size_t at = 0; (at = password.find(u'"', at)) != String::npos; at += 2) password.insert(at, 1, u'\\');
  const String json = u"{\"DBName\":\"att\",\"DBHost\":\"h\",\"DBPassword\":\"" + password +
                      u"\",\"UseSSL\":\"True\",\"DBServicePort\":981}";
  TzelConnectionInfo fromJson;
  // "True" as a string is read as true, and the numeric DBServicePort is read as "981".
  // SimpleConnection ends up false and DBService true, although neither is in the JSON.
  fromJson.Load(EncodeBase64String(json));
  EXPECT_EQ(fromJson.DBName, u"att");
  EXPECT_EQ(fromJson.DBHost, u"h");
  EXPECT_EQ(fromJson.DBPassword, u"s3cret");
  EXPECT_EQ(fromJson.DBServicePort, u"981");
  EXPECT_TRUE(fromJson.UseSSL);
  EXPECT_FALSE(fromJson.SimpleConnection);
  EXPECT_TRUE(fromJson.DBService);

  TzelConnectionInfo noJson;
  // Text that is not JSON leaves the fields empty, with SimpleConnection false and DBService true.
  // "%%%", which is not Base64, leaves DBName empty, and a JSON array raises EInvalidCast.
  noJson.Load(EncodeBase64String(u"not json at all"));
  EXPECT_EQ(noJson.DBName, u"");
  EXPECT_EQ(noJson.DBPassword, u"");
  EXPECT_FALSE(noJson.SimpleConnection);
  EXPECT_TRUE(noJson.DBService);
  noJson.Load(u"%%%");
  EXPECT_EQ(noJson.DBName, u"");
  EXPECT_THROW(noJson.Load(EncodeBase64String(u"[1,2]")), EInvalidCast);
}
