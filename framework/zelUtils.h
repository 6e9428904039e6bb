// zelUtils: the utilities the service and the desktop programs share (the desktop half, on ui/, is
// framework/desktop/zelUtilsDesktop.h).
//
//   FormatByteSize, ExtractFileTitle, StripClassPrefix, RemoveTrailingText   texts
//   ListFiles, ListFilesRecursive        file names by mask (letters match either case)
//   GetAppDataPath                       the per-user data folder + "Tesmarin/"
//   ProgramVersionText, ReadPluginVersion, GetFileVersionText, ReadFileVersionInfo, VersionToText
//                                        versions: the program's from the build, a file's from its
//                                        "<file>.version" manifest (ELF files carry none)
//   NewGuidText                          a new GUID text
//   ShellOpenFile                        the desktop's opener (xdg-open) for a file
//   IsMDIMainForm, Disable/EnableMainFormRedraw   the redraw hold (a counter: forms are top-level
//                                        windows, there is no MDI frame to hold back)
//   TzelImage, EncodeImageFile, EncodeGraphicText, DecodeGraphicText, GraphicFromText
//                                        images (PNG, JPEG) kept as text: "<type>:" and the bytes
//                                        through the SNOW 2.0 + hex chain of EncryptStreamToHex
//
// Functions without state, except the redraw counter (the UI thread's, not locked).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Objects.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SImageFileUnsupported = u"Unsupported image file format: %s";
inline constexpr const char16_t* SImageFileInvalid = u"%s is not a valid %s image";
inline constexpr const char16_t* SImageEncodeFailed = u"Cannot encode the image as %s";
}  // namespace msg

// ---- texts --------------------------------------------------------------------------------------

// "" for 0; "%d B" up to 1024; then "%.2f KB", "%.2f MB", "%.2f GB" (process number format).
String FormatByteSize(uint32_t bytes);
// The name without folder and without the part from its last "." ("name." and "name" stay whole;
// ".profile" gives "").
String ExtractFileTitle(StringView fileName);
// From the first character that is not lower case after a leading "T" (TzelForm -> Form);
// the whole text when there is none.
String StripClassPrefix(StringView text);
String RemoveTrailingText(StringView text, StringView suffix);
String NewGuidText();

// ---- files and folders --------------------------------------------------------------------------

// Appends the plain files of `folder` matching `mask` ("*", "?"; letters of either case), by name.
void ListFiles(StringView folder, StringView mask, TStrings& list, bool withPath);
// The same through every subfolder, depth first (a folder's subfolders before its own files). With
// `withPath` each line is the full path and its object slot holds the file's size (read it with
// ListedFileSize; the list must not own its objects). Symbolic links to folders are not followed;
// folders more than 64 levels below `folder` are not walked.
void ListFilesRecursive(StringView folder, StringView mask, TStrings& list, bool withPath);
int64_t ListedFileSize(const TStrings& list, int32_t index);

// $XDG_DATA_HOME when absolute, else <home>/.local/share, else "/var/lib"; then "Tesmarin/".
// Creates nothing; the environment is not trusted in a set-user-ID process.
String GetAppDataPath();

// Starts xdg-open with the file as its one argument (no shell), in the file's folder; false when
// it could not be started (errno tells why: ENOENT when xdg-open is not on PATH or the folder is
// missing). A relative name reaches xdg-open as "./<name>". `parameters` mean nothing to xdg-open
// and are not passed.
bool ShellOpenFile(const String& fileName, const String& parameters);

// ---- versions -----------------------------------------------------------------------------------

struct TFixedFileVersion {
  uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
};

// The program's four-part version ("0.1.0.0" for 0.1).
String ProgramVersionText();
// A file's version from its manifest "<file>.version" (a first line "a.b.c.d", each part
// 0..65535), normalised; "" without one.
String ReadPluginVersion(const String& pluginFileName);
// The same from an open manifest (the caller checked the descriptor; it stays open).
String ReadVersionFrom(int fd);
// The program's version for "", else the file's; false when there is none.
bool ReadFileVersionInfo(const String& fileName, TFixedFileVersion& info);
String VersionToText(const TFixedFileVersion& info);
// ReadFileVersionInfo as text; "" for none or a kind other than 2.
String GetFileVersionText(int32_t kind, const String& fileName);

// ---- redraw hold --------------------------------------------------------------------------------

bool IsMDIMainForm();  // always false
void DisableMainFormRedraw();
// Nothing while no hold is open.
void EnableMainFormRedraw();
int32_t MainFormRedrawHolds();

// ---- images -------------------------------------------------------------------------------------

// A decoded image: Width x Height pixels, rows top first, each pixel 0xAARRGGBB.
class TzelImage : public TObject {
 public:
  TzelImage(int32_t width, int32_t height);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  uint32_t Pixel(int32_t x, int32_t y) const { return FPixels[size_t(y) * size_t(FWidth) + size_t(x)]; }
  void SetPixel(int32_t x, int32_t y, uint32_t argb) {
    FPixels[size_t(y) * size_t(FWidth) + size_t(x)] = argb;
  }
  const std::vector<uint32_t>& Pixels() const { return FPixels; }
  std::vector<uint32_t>& Pixels() { return FPixels; }

 private:
  int32_t FWidth;
  int32_t FHeight;
  std::vector<uint32_t> FPixels;
};

// Images larger than this (either side, or in all) are refused by the decoders.
inline constexpr int32_t kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

// Decoders answer nullptr for data that is not such an image (or too large); never raise.
Owned<TzelImage> LoadPngImage(const uint8_t* data, size_t size);
Owned<TzelImage> LoadJpegImage(const uint8_t* data, size_t size);
// Encoders raise EzelException "Cannot encode the image as %s" when the codec fails.
TBytes SavePngImage(const TzelImage& image);
TBytes SaveJpegImage(const TzelImage& image, int quality = 90);

// The image text of an image file: its extension (as written) ":" and the file's bytes through
// the cipher chain. Raises EzelException for a file that is no PNG or JPEG image, and the file
// stream's error for a file that cannot be read.
String EncodeImageFile(const String& fileName);
// "" for no image; type "jpg", "jpeg" or "jpe" (either case) encodes JPEG, anything else PNG; an
// empty type writes the data alone (PNG).
String EncodeGraphicText(const TzelImage* image, StringView type);
// The image of an image text, or nullptr (empty text, unknown type, "wmf"/"emf", bad data);
// `type` is the type before the first ":" in lower case ("" without one: PNG). Never raises.
Owned<TzelImage> DecodeGraphicText(StringView text, String& type);
Owned<TzelImage> GraphicFromText(StringView text);

}  // namespace vantrel
