// The service-side utilities: texts, file lists, versions, the redraw hold, the opener and the
// image texts (PNG and JPEG through the cipher chain; damaged and random data).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <cstdio>  // before jpeglib.h

#include <jpeglib.h>
#include <zlib.h>

#include "framework/zelClasses.h"
#include "framework/zelClasses_texts.h"
#include "framework/zelUtils.h"
#include "platform/StringList.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// A fresh temporary folder, removed with everything in it.
class UtilsFolderTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the six X characters inside this array and creates the folder, so the name
  // must sit in a writable array rather than a string literal; if it fails, the assertion ends
  // SetUp before FDir is set.
  void SetUp() override {
    char folder[] = "/tmp/vantrel-utils-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    FDir = folder;
  }
  // This removes every file, subfolder, stub script and FIFO that a test leaves in the folder.
  void TearDown() override { fs::remove_all(FDir); }
  // Missing parent folders are created first, so a name such as "sub/deeper/e.txt" needs one call;
  // the default content "x" makes each file one byte long.
  void Touch(const std::string& relative, const std::string& content = "x") {
    fs::create_directories(fs::path(FDir + "/" + relative).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the test reads or lists it.
    std::ofstream(FDir + "/" + relative) << content;
  }
  std::string FDir;
};

// Each pixel is 0xAARRGGBB built from its coordinates, so rows and columns differ; without alpha
// every pixel is opaque. Example with alpha, x = 3, y = 2: alpha 120, red 60, green 60, blue 45.
Owned<TzelImage> UtilsTestImage(int w, int h, bool alpha) {
  auto image = New<TzelImage>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image->SetPixel(x, y,
                      (alpha ? uint32_t(x * 40 % 256) << 24 : 0xFF000000u) | uint32_t(x * 20) << 16 |
                          uint32_t(y * 30) << 8 | uint32_t((x + y) * 9 % 256));
  return image;
}

// The whole file becomes one string; a file that cannot be opened gives an empty string, because
// the iterator range is empty.
std::string UtilsSlurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PNG file of one chunk list: each chunk as length, type, data, CRC.
TBytes UtilsPngFile(const std::vector<std::pair<std::string, TBytes>>& chunks) {
  // These eight bytes are the fixed PNG signature that starts every PNG file.
  TBytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Numbers are written most significant byte first, as PNG requires; a length of 13 becomes 00 00
  // 00 0D.
  auto put32 = [&file](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (24 - 8 * i)));
  };
  for (const auto& [type, data] : chunks) {
    put32(uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so its start is taken after the
    // length is written.
    const size_t start = file.size();
    file.insert(file.end(), type.begin(), type.end());
    file.insert(file.end(), data.begin(), data.end());
    // crc32 from an initial 0 is zlib's CRC-32, the checksum PNG chunks carry.
    put32(uint32_t(crc32(0, file.data() + start, uInt(file.size() - start))));
  }
  return file;
}

}  // namespace

TEST(ZelUtilsImages, SixteenBitPngWithoutGammaReadsAsSrgb) {
  // One grey pixel of 0x8000: shown as 0x80, not brightened as if it were linear light.
  const TBytes header = {0, 0, 0, 1, 0, 0, 0, 1, 16, 0, 0, 0, 0};
  // Each PNG row begins with a filter byte, here 0, and the two bytes after it are the one 16-bit
  // sample.
  const uint8_t row[] = {0, 0x80, 0x00};
  // compressBound is the worst-case output size, so compress cannot run out of room; packedSize
  // goes in as the capacity and comes back as the real length.
  TBytes packed(compressBound(sizeof row));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedSize, row, sizeof row), Z_OK);
  packed.resize(packedSize);
  // The file has no gamma or colour chunk, so the result shows how the loader treats an image that
  // declares neither.
  const TBytes png = UtilsPngFile({{"IHDR", header}, {"IDAT", packed}, {"IEND", {}}});
  const auto image = LoadPngImage(png.data(), png.size());
  ASSERT_NE(image, nullptr);
  // The pixel is opaque, and the sample's high byte 0x80 is in all three channels.
  EXPECT_EQ(image->Pixel(0, 0), 0xFF808080u);
}

TEST(ZelUtilsImages, CmykJpegReadsAsRgb) {
  // A flat 16 x 16 CMYK file as print programs write it (Adobe marker, inverted samples): no
  // cyan, full magenta, no yellow, no black is magenta on screen.
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // jpeg_std_error installs libjpeg's default handler, which exits the process on an error, so an
  // encoder failure here ends the whole run rather than one test.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows the buffer at out; size holds the final length only after
  // jpeg_finish_compress.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = info.image_height = 16;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  // jpeg_set_defaults must come after in_color_space is set, because it chooses its settings from
  // that space.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  JSAMPLE row[16 * 4];
  // In the inverted form, 255 means no ink and 0 means full ink, so only the second sample of each
  // pixel, magenta, is inked.
  for (int x = 0; x < 16; ++x)
    row[4 * x] = 255, row[4 * x + 1] = 0, row[4 * x + 2] = 255, row[4 * x + 3] = 255;
  for (int y = 0; y < 16; ++y) {
    // jpeg_write_scanlines takes an array of row pointers, so the same row is passed once for each
    // of the 16 lines.
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The bytes are copied before free, so the buffer that libjpeg allocated can be released at
  // once.
  const TBytes jpeg(out, out + size);
  std::free(out);
  const auto image = LoadJpegImage(jpeg.data(), jpeg.size());
  ASSERT_NE(image, nullptr);
  const uint32_t p = image->Pixel(5, 5);
  // Red and blue must be near 255 and green near 0; the tolerance of 5 allows for lossy
  // compression.
  EXPECT_GE(p >> 16 & 0xFF, 250u) << std::hex << p;
  EXPECT_LE(p >> 8 & 0xFF, 5u) << std::hex << p;
  EXPECT_GE(p & 0xFF, 250u) << std::hex << p;
}

TEST(ZelUtilsTexts, Tables) {
  const struct {
    uint32_t bytes;
    const char16_t* text;
  } sizes[] = {{0, u""},
               {1024, u"1024 B"},
               {1025, u"1.00 KB"},
               {1048576, u"1024.00 KB"},
               {1048577, u"1.00 MB"},
               {1073741824, u"1024.00 MB"},
               {1073741825, u"1.00 GB"},
               {4294967295u, u"4.00 GB"}};
  // A unit is used only above 1024 of the one below it: 1024 stays "1024 B", 1025 becomes "1.00
  // KB", and 1048576 (1024 × 1024) stays "1024.00 KB". Zero gives empty text, and the largest
  // uint32 gives "4.00 GB".
  for (const auto& c : sizes) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;

  const struct {
    const char16_t *in, *out;
  } titles[] = {{u"/srv/reports/report.old.txt", u"report.old"},
                {u".profile", u""},
                {u"name.", u"name."},
                {u"/a.b/name", u"name"},
                {u"plain", u"plain"}};
  // The title is the name after the last slash with the text from its last dot removed: ".profile"
  // leaves nothing, a dot in a folder name is not used, and "name." keeps its dot.
  for (const auto& c : titles) EXPECT_EQ(ExtractFileTitle(c.in), c.out) << StringToUtf8(c.in);

  const struct {
    const char16_t *in, *out;
  } prefixes[] = {
      {u"TzelForm", u"Form"}, {u"TForm1", u"Form1"}, {u"Tabc", u"Tabc"}, {u"xyzAbc", u"Abc"}, {u"", u""}};
  // The prefix ends before the first capital letter after the first character, so "TzelForm"
  // becomes "Form"; "Tabc" has no such capital and stays whole.
  for (const auto& c : prefixes) EXPECT_EQ(StripClassPrefix(c.in), c.out) << StringToUtf8(c.in);

  EXPECT_EQ(RemoveTrailingText(u"report.krn", u".krn"), u"report");
  // The suffix must match in case: ".KRN" is not removed by ".krn".
  EXPECT_EQ(RemoveTrailingText(u"report.KRN", u".krn"), u"report.KRN");
  EXPECT_EQ(RemoveTrailingText(u"", u".krn"), u"");
  // 38 is the braced GUID form: 32 hex digits, four dashes and two braces.
  EXPECT_EQ(NewGuidText().size(), 38u);
  EXPECT_NE(NewGuidText(), NewGuidText());
}

TEST(ZelUtilsVersions, ProgramAndManifest) {
  // An empty file name with 2 gives the program's own version text; with 1 it gives empty text.
  EXPECT_EQ(GetFileVersionText(2, u""), ProgramVersionText());
  EXPECT_EQ(GetFileVersionText(1, u""), u"");
  char dir[] = "/tmp/vantrel-version-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/tool.so";
  // The file's content is not read for a version; the text comes only from a manifest named after
  // the file with ".version" added.
  std::ofstream(file) << "ELF";
  EXPECT_EQ(GetFileVersionText(2, Utf8ToString(file)), u"");  // no manifest
  std::ofstream(file + ".version") << "3.02.1.7\n";
  // Leading zeros in a part are dropped ("02" becomes "2"), and the trailing newline is not part
  // of the text.
  EXPECT_EQ(GetFileVersionText(2, Utf8ToString(file)), u"3.2.1.7");
  TFixedFileVersion info;
  // The same manifest fills the numeric fields: Major 3 from the first part and Build 7 from the
  // fourth.
  ASSERT_TRUE(ReadFileVersionInfo(Utf8ToString(file), info));
  EXPECT_EQ(info.Major, 3);
  EXPECT_EQ(info.Build, 7);
  fs::remove_all(dir);
}

TEST(ZelUtilsRedraw, HoldsNestAndNeverGoNegative) {
  EXPECT_FALSE(IsMDIMainForm());
  // Counts are compared with their value here, so the test does not depend on the count being zero
  // when it starts.
  const int32_t start = MainFormRedrawHolds();
  DisableMainFormRedraw();
  DisableMainFormRedraw();
  EnableMainFormRedraw();
  // Two holds and one release leave one hold more than at the start.
  EXPECT_EQ(MainFormRedrawHolds(), start + 1);
  EnableMainFormRedraw();
  EXPECT_EQ(MainFormRedrawHolds(), start);
  // Releasing once more than was held leaves the count at its starting value.
  EnableMainFormRedraw();
  EXPECT_EQ(MainFormRedrawHolds(), start);
}

TEST_F(UtilsFolderTest, ListFilesIgnoresCaseAndRecursesDepthFirst) {
  Touch("a.txt");
  Touch("B.TXT");
  Touch("c.log");
  Touch("sub/d.Txt", "12345");
  Touch("sub/deeper/e.txt");
  // A folder whose name matches the mask must not be listed.
  fs::create_directory(FDir + "/folder.txt");
  Scoped<TStringList> list;
  // The mask is matched without regard to case, and only the top folder is searched; false asks
  // for bare names.
  ListFiles(Utf8ToString(FDir), u"*.TXT", list, false);
  ASSERT_EQ(list.Count(), 2);
  // B.TXT comes before a.txt, as capital letters sort before small ones by code value.
  EXPECT_EQ(list[0], u"B.TXT");
  EXPECT_EQ(list[1], u"a.txt");

  Scoped<TStringList> all;
  // With true, entries are full paths, and a subfolder's files come before the files of its
  // parent, deepest first: e.txt, then d.Txt, then the top-level files.
  ListFilesRecursive(Utf8ToString(FDir), u"*.txt", all, true);
  ASSERT_EQ(all.Count(), 4);
  const String root = Utf8ToString(FDir) + u"/";
  EXPECT_EQ(all[0], root + u"sub/deeper/e.txt");
  EXPECT_EQ(all[1], root + u"sub/d.Txt");
  // ListedFileSize gives the size of the entry at index 1, d.Txt, which was written with five
  // characters.
  EXPECT_EQ(ListedFileSize(all, 1), 5);
  EXPECT_EQ(all[2], root + u"B.TXT");
  Scoped<TStringList> bare;
  // With false the same order gives bare names, so e.txt is still first.
  ListFilesRecursive(Utf8ToString(FDir), u"*.txt", bare, false);
  EXPECT_EQ(bare[0], u"e.txt");
}

TEST_F(UtilsFolderTest, ShellOpenFilePassesOneArgumentInTheFilesFolder) {
  // A stub opener first on PATH records its arguments and working folder.
  const std::string bin = FDir + "/bin";
  fs::create_directories(bin);
  const std::string record = FDir + "/record.txt";
  // The stub writes the argument count, the first argument and its working folder to a .tmp file,
  // then renames it, so the test never reads a half-written record.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$1\"; pwd; } > " << record
                                   << ".tmp\nmv " << record << ".tmp " << record << "\n";
  // The stub needs its execute bits to be found and run through PATH.
  chmod((bin + "/xdg-open").c_str(), 0755);
  const std::string folder = FDir + "/my docs";
  fs::create_directories(folder);
  // The name holds a space, a semicolon and "$(...)"; these must reach the opener as one literal
  // argument, with no command run and no file named pwned made.
  const std::string file = folder + "/a b;$(touch pwned).txt";
  std::ofstream(file) << "x";

  const char* oldPath = getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  // The stub's folder goes first on PATH, and PATH is restored before any assertion, so a failure
  // does not leave it changed.
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  const bool started = ShellOpenFile(Utf8ToString(file), u"--ignored");
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(started);
  // The opener runs on its own, so the test polls for the record for up to 500 × 10 ms, about five
  // seconds.
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The record shows exactly one argument (so "--ignored" is not passed), the full path, and the
  // file's own folder as the working folder.
  EXPECT_EQ(UtilsSlurp(record), "1\n" + file + "\n" + folder + "\n");
  EXPECT_FALSE(fs::exists(folder + "/pwned"));
  EXPECT_FALSE(fs::exists(FDir + "/pwned"));
}

TEST_F(UtilsFolderTest, ShellOpenFileNamesTheFileFromItsFolderAndSaysWhyItFails) {
  // The stub records its arguments and whether the first names a file where it runs.
  const std::string bin = FDir + "/bin";
  fs::create_directories(bin);
  const std::string record = FDir + "/record.txt";
  // The stub also prints "found" when its first argument names a regular file relative to the
  // folder it runs in.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n{ printf '%s\\n' \"$1\"; [ -f \"$1\" ] && echo found; } > "
                                   << record << ".tmp\nmv " << record << ".tmp " << record << "\n";
  chmod((bin + "/xdg-open").c_str(), 0755);
  Touch("docs/a.txt");
  Touch("docs/-x.txt");
  const char* oldPath = getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  const fs::path oldDir = fs::current_path();
  // Relative names in the cases resolve against FDir, the folder from which the test starts.
  fs::current_path(FDir);
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  struct Case {
    const char16_t* name;
    const char* argument;
  };
  // A relative name is opened from the file's folder; one beginning with "-" is no option.
  for (const Case& c : {Case{u"docs/a.txt", "./a.txt\nfound\n"}, Case{u"-x.txt", "./-x.txt\nfound\n"}}) {
    // "-x.txt" is relative to docs, so the current folder moves there first and stays there until
    // it is restored below.
    if (c.name[0] == u'-') fs::current_path(FDir + "/docs");
    // The previous case's record is removed, so the wait sees only this call's record.
    fs::remove(record);
    ASSERT_TRUE(ShellOpenFile(c.name, u""));
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(UtilsSlurp(record), c.argument);
  }
  // PATH now names a folder that does not exist, so no opener can be found.
  setenv("PATH", (FDir + "/none").c_str(), 1);
  errno = 0;
  const bool started = ShellOpenFile(Utf8ToString(FDir + "/docs/a.txt"), u"");
  // errno is copied at once, before setenv or current_path can change it.
  const int error = errno;
  setenv("PATH", saved.c_str(), 1);
  fs::current_path(oldDir);
  EXPECT_FALSE(started);
  // A failed start must return false and leave ENOENT in errno.
  EXPECT_EQ(error, ENOENT);
}

TEST_F(UtilsFolderTest, ImageTextsRoundTrip) {
  const auto image = UtilsTestImage(37, 23, true);
  const String png = EncodeGraphicText(image.get(), u"png");
  // The text begins with its type and a colon.
  ASSERT_TRUE(png.starts_with(u"png:"));
  String type;
  auto back = DecodeGraphicText(png, type);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(type, u"png");
  EXPECT_EQ(back->Width(), 37);
  // PNG is lossless, so every pixel, alpha included, must come back unchanged.
  EXPECT_EQ(back->Pixels(), image->Pixels());
  // Without a type the data alone means PNG.
  back = DecodeGraphicText(png.substr(4), type);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(type, u"");
  EXPECT_EQ(back->Pixels(), image->Pixels());
  EXPECT_EQ(EncodeGraphicText(nullptr, u"png"), u"");

  // JPEG, from files with several spellings of the extension.
  auto opaque = New<TzelImage>(40, 30);
  // A single flat colour keeps JPEG's loss small, so a tolerance of 4 is enough.
  for (auto& p : opaque->Pixels()) p = 0xFF336699;  // flat, so JPEG keeps it closely
  const TBytes jpeg = SaveJpegImage(*opaque);
  for (const char* name : {"a.jpg", "b.JPG", "c.jpeg", "d.jpe"}) {
    const std::string path = FDir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    const String text = EncodeImageFile(Utf8ToString(path));
    auto decoded = DecodeGraphicText(text, type);
    ASSERT_NE(decoded, nullptr) << name;
    EXPECT_EQ(decoded->Width(), 40);
    EXPECT_EQ(decoded->Height(), 30);
    const uint32_t p = decoded->Pixel(20, 10), q = opaque->Pixel(20, 10);
    // Blue, green and red (shifts 0, 8 and 16) must each be within 4 of the source.
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int(p >> shift & 0xFF), int(q >> shift & 0xFF), 4) << name;
  }
  const String jpegText = EncodeGraphicText(opaque.get(), u"jpg");
  EXPECT_NE(GraphicFromText(jpegText), nullptr);

  // Types without an image, and files that are no image.
  EXPECT_EQ(DecodeGraphicText(u"wmf:" + png.substr(4), type), nullptr);
  EXPECT_EQ(type, u"wmf");
  EXPECT_EQ(GraphicFromText(u"emf:" + png.substr(4)), nullptr);
  EXPECT_EQ(GraphicFromText(u"gif:" + png.substr(4)), nullptr);
  EXPECT_EQ(GraphicFromText(u""), nullptr);
  Touch("fake.png", "not a png");
  EXPECT_THROW(EncodeImageFile(Utf8ToString(FDir + "/fake.png")), EzelException);
  Touch("pic.gif", "GIF89a");
  EXPECT_THROW(EncodeImageFile(Utf8ToString(FDir + "/pic.gif")), EzelException);
  // A missing file raises an Exception, not necessarily an EzelException.
  EXPECT_THROW(EncodeImageFile(Utf8ToString(FDir + "/missing.png")), Exception);
  // Reading a FIFO would block until a writer came; a throw is expected instead of a hang.
  ASSERT_EQ(mkfifo((FDir + "/pipe.png").c_str(), 0600), 0);  // refused, not waited on
  EXPECT_THROW(EncodeImageFile(Utf8ToString(FDir + "/pipe.png")), EzelException);
}

TEST(ZelUtilsImages, DamagedAndRandomDataGiveNoImage) {
  const auto image = UtilsTestImage(64, 48, true);
  const TBytes png = SavePngImage(*image);
  const TBytes jpeg = SaveJpegImage(*UtilsTestImage(64, 48, false));
  // A fixed seed gives the same damage and noise on every run.
  std::mt19937 random(32);
  for (const TBytes* source : {&png, &jpeg}) {
    const bool isPng = source == &png;
    // Truncated at many points, and with bytes flipped.
    for (size_t cut = 0; cut < source->size(); cut += 1 + source->size() / 40) {
      // PNG's end chunk takes 12 bytes (length, type, CRC), so any cut missing 13 or more bytes
      // loses image data and must give no image; shorter cuts are only checked for not crashing.
      if (isPng && cut + 12 < source->size())  // all but the end chunk: no image
        EXPECT_EQ(LoadPngImage(source->data(), cut), nullptr) << cut;
      else if (isPng)
        (void)LoadPngImage(source->data(), cut);
      else
        (void)LoadJpegImage(source->data(), cut);  // a short JPEG may decode grey at its end
    }
    for (int round = 0; round < 60; ++round) {
      TBytes damaged = *source;
      // Each XOR value is between 1 and 255, so every chosen byte changes; only the absence of a
      // crash is checked.
      for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] ^= uint8_t(1 + random() % 255);
      (void)(isPng ? LoadPngImage(damaged.data(), damaged.size())
                   : LoadJpegImage(damaged.data(), damaged.size()));
    }
  }
  for (int round = 0; round < 100; ++round) {
    // The noise runs from 0 to 4095 random bytes.
    TBytes noise(random() % 4096);
    for (auto& b : noise) b = uint8_t(random());
    EXPECT_EQ(LoadPngImage(noise.data(), noise.size()), nullptr);
    EXPECT_EQ(LoadJpegImage(noise.data(), noise.size()), nullptr);
    String hex;
    // The text is up to 299 characters drawn from 20: hex digits, x, y, z and the colon.
    for (int i = int(random() % 300); i > 0; --i) hex += u"0123456789ABCDEFxyz:"[random() % 20];
    EXPECT_EQ(GraphicFromText(hex), nullptr);
  }
  // A header claiming a huge image is refused before anything is allocated.
  TBytes huge = png;
  const uint32_t side = 100000;
  // The width field begins at offset 16 (8 signature bytes, 4 of length, 4 of type) and is set to
  // 100000.
  for (int i = 0; i < 4; ++i) huge[16 + i] = uint8_t(side >> (24 - 8 * i));
  // The CRC covers 17 bytes from offset 12 (type and 13 data bytes), and it is stored at 29 = 12 +
  // 17.
  const uLong crc = crc32(0, huge.data() + 12, 17);  // the header chunk stays valid
  for (int i = 0; i < 4; ++i) huge[29 + i] = uint8_t(crc >> (24 - 8 * i));
  EXPECT_EQ(LoadPngImage(huge.data(), huge.size()), nullptr);
  TBytes hugeJpeg = jpeg;
  // The bound i + 8 keeps all four writes inside the file; only the first FF C0 marker is changed.
  for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i)
    if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {  // start of frame: height, width
      // Bytes 5 to 8 after the marker hold height and width, so both become 65535.
      hugeJpeg[i + 5] = hugeJpeg[i + 6] = hugeJpeg[i + 7] = hugeJpeg[i + 8] = 0xFF;
      break;
    }
  EXPECT_EQ(LoadJpegImage(hugeJpeg.data(), hugeJpeg.size()), nullptr);
}
