// zelUtils (continued): images and their text form. PNG through libpng's simplified API, JPEG
// through libjpeg-turbo with an error manager that jumps back out of the library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "framework/zelClasses.h"
#include "framework/zelClasses_texts.h"
#include "framework/zelUtils.h"
#include "platform/Format.h"
#include "platform/Streams.h"

namespace vantrel {

// Every pixel starts as 0, which is transparent black. The count is multiplied in size_t, so large
// sides do not overflow int32.
TzelImage::TzelImage(int32_t width, int32_t height)
    : FWidth(width), FHeight(height), FPixels(size_t(width) * size_t(height), 0) {}

namespace {

// Each side must be 1..16384 and the area at most 2^26 pixels. For example 8192x8192 is exactly
// 2^26 and passes, while 16384x16384 is 2^28 and is refused. The 64-bit product cannot overflow
// for sides that passed.
bool ImageSizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= uint64_t(kMaxImageSide) && height <= uint64_t(kMaxImageSide) &&
         width * height <= uint64_t(kMaxImagePixels);
}

// ---- JPEG -----------------------------------------------------------------------------------------

struct JpegError {
  // The manager must stay the first member: JpegErrorExit casts the library's err pointer back to
  // the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces the library's default error exit, so every codec error returns to the setjmp point of
// the call in progress.
[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
// Warnings and messages are dropped instead of being printed.
void JpegSilent(j_common_ptr) {}

// Decodes into `pixels` (allocated here, by the caller's vector); false on any codec error. No
// object with a destructor lives in this frame across the jump.
bool DecodeJpeg(const uint8_t* data, size_t size, std::vector<uint32_t>& pixels, uint32_t& width,
                uint32_t& height) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.output_message = JpegSilent;
  // The pointer is volatile because it is assigned after setjmp, and a non-volatile local would
  // have an indeterminate value after longjmp.
  JSAMPLE* volatile row = nullptr;
  // setjmp answers nonzero only when an error jumps back. The cleanup then frees whatever the
  // decode had built so far.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(row);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // The size is checked from the header alone, before jpeg_start_decompress allocates anything for
  // the image.
  if (!ImageSizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Grey and YCbCr become RGB; CMYK and YCCK (which the library cannot turn into RGB) come out
  // as CMYK and are converted below.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // Adobe's files store CMYK inverted (0 = full ink).
  const bool inverted = info.saw_Adobe_marker;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  info.dct_method = JDCT_ISLOW;  // the most exact decoding
  info.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  // output_width and output_height are valid only after jpeg_start_decompress, so the buffer is
  // sized here.
  pixels.assign(size_t(width) * size_t(height), 0);
  const size_t components = cmyk ? 4 : 3;
  row = static_cast<JSAMPLE*>(std::malloc(size_t(width) * components));
  if (!row) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    const uint32_t y = info.output_scanline;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    uint32_t* out = pixels.data() + size_t(y) * width;
    if (!cmyk) {
      for (uint32_t x = 0; x < width; ++x)
        out[x] = 0xFF000000u | uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t c[4];  // the share of paper left by each ink, 0..255
      // Without the Adobe marker a sample is the ink itself, and 255 minus it gives the paper
      // left.
      for (int k = 0; k < 4; ++k) c[k] = inverted ? row[4 * x + k] : 255u - row[4 * x + k];
      // Each colour's paper share is scaled by black's share, with rounding. For example c=255 (no
      // cyan ink) and k=128 give (255*128+127)/255 = 128.
      out[x] = 0xFF000000u | (c[0] * c[3] + 127) / 255 << 16 | (c[1] * c[3] + 127) / 255 << 8 |
               (c[2] * c[3] + 127) / 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::free(row);
  return true;
}

// jpeg_mem_dest allocates and grows `out` itself. The caller frees it on success and failure
// alike.
bool EncodeJpeg(const TzelImage& image, int quality, unsigned char*& out, unsigned long& outSize) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.output_message = JpegSilent;
  JSAMPLE* volatile row = nullptr;
  out = nullptr;
  outSize = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(row);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(image.Width());
  info.image_height = static_cast<JDIMENSION>(image.Height());
  // Alpha is dropped: only the 24 colour bits of each pixel are written.
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it must come after the input description.
  jpeg_set_defaults(&info);
  // TRUE keeps the quantization tables within baseline limits.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  row = static_cast<JSAMPLE*>(std::malloc(size_t(image.Width()) * 3));
  // A failed allocation leaves through the same cleanup as a codec error.
  if (!row) std::longjmp(error.jump, 1);
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < image.Width(); ++x) {
      const uint32_t p = image.Pixel(x, y);
      row[3 * x] = static_cast<JSAMPLE>(p >> 16);
      row[3 * x + 1] = static_cast<JSAMPLE>(p >> 8);
      row[3 * x + 2] = static_cast<JSAMPLE>(p);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::free(row);
  return true;
}

// Expects a type already in lower case; callers lower it first.
bool IsJpegType(StringView type) { return type == u"jpg" || type == u"jpeg" || type == u"jpe"; }

// The bytes of a regular file, at most 256 MiB. Opened without waiting (a pipe is refused, not
// waited on).
TBytes ReadImageFile(const String& fileName) {
  // O_NONBLOCK lets an open of a FIFO return at once instead of waiting for a writer; the fstat
  // below then refuses it.
  const int fd = ::open(StringToUtf8(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw EFOpenError(Format(msg::SFOpenErrorEx, {fileName, SysErrorMessage(errno)}));
  struct stat st {};
  // Only a regular file of at most 256 MiB is read; for anything else the buffer stays empty.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (int64_t(256) << 20);
  TBytes bytes(regular ? static_cast<size_t>(st.st_size) : 0);
  size_t done = 0;
  while (regular && done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted read is retried. An error or an early end stops the loop, and the size check
    // below then reports the file as invalid.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!regular || done != bytes.size())
    throw EzelException(Format(msg::SImageFileInvalid, {fileName, String(u"image")}));
  return bytes;
}

String ImageText(StringView type, const uint8_t* data, size_t size) {
  // The cipher chain reads from a stream over a copy of the bytes.
  Scoped<TBytesStream> stream(TBytes(data, data + size));
  String text(type);
  // An empty type writes no colon, so the text is the encoded data alone.
  if (!text.empty()) text += u':';
  return text + EncryptStreamToHex(stream);
}

}  // namespace

// ---- codecs -------------------------------------------------------------------------------------

Owned<TzelImage> LoadPngImage(const uint8_t* data, size_t size) {
  png_image png;
  // The simplified API needs a zeroed structure with only the version set.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!size || !png_image_begin_read_from_memory(&png, data, size)) return nullptr;
  if (!ImageSizeAllowed(png.width, png.height)) {
    png_image_free(&png);
    return nullptr;
  }
  // Whatever the source layout, the image is read out as 8-bit RGBA.
  png.format = PNG_FORMAT_RGBA;
  // 16-bit samples without gamma information are sRGB, as viewers show them (not linear light).
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  // Row stride 0 in the finish call below means tightly packed rows, matching this buffer size.
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  auto image = New<TzelImage>(int32_t(png.width), int32_t(png.height));
  auto& pixels = image->Pixels();
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* p = rgba.data() + 4 * i;
    // Turns the bytes R, G, B, A into one 0xAARRGGBB value.
    pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  return image;
}

Owned<TzelImage> LoadJpegImage(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  std::vector<uint32_t> pixels;
  uint32_t width = 0, height = 0;
  if (!DecodeJpeg(data, size, pixels, width, height)) return nullptr;
  auto image = New<TzelImage>(int32_t(width), int32_t(height));
  // The decoded vector replaces the zero-filled one that the constructor made.
  image->Pixels() = std::move(pixels);
  return image;
}

TBytes SavePngImage(const TzelImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.Width());
  png.height = png_uint_32(image.Height());
  png.format = PNG_FORMAT_RGBA;
  // Each pixel is written out again as bytes R, G, B, A for the library.
  std::vector<uint8_t> rgba(size_t(image.Width()) * size_t(image.Height()) * 4);
  const auto& pixels = image.Pixels();
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgba[4 * i] = uint8_t(pixels[i] >> 16);
    rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
    rgba[4 * i + 2] = uint8_t(pixels[i]);
    rgba[4 * i + 3] = uint8_t(pixels[i] >> 24);
  }
  png_alloc_size_t size = 0;
  // The first call, with a null buffer, only reports the size needed; the second call writes into
  // a buffer of that size.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr))
    throw EzelException(Format(msg::SImageEncodeFailed, {String(u"PNG")}));
  TBytes bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
    throw EzelException(Format(msg::SImageEncodeFailed, {String(u"PNG")}));
  bytes.resize(size);
  return bytes;
}

TBytes SaveJpegImage(const TzelImage& image, int quality) {
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Empty images are refused before the codec is reached, and the short-circuit means EncodeJpeg
  // is then never called.
  const bool ok = image.Width() > 0 && image.Height() > 0 && EncodeJpeg(image, quality, out, size);
  TBytes bytes;
  if (ok) bytes.assign(out, out + size);
  // free runs on both paths; `out` is null when no buffer was made.
  std::free(out);
  if (!ok) throw EzelException(Format(msg::SImageEncodeFailed, {String(u"JPEG")}));
  return bytes;
}

// ---- image texts --------------------------------------------------------------------------------

String EncodeImageFile(const String& fileName) {
  const size_t slash = fileName.rfind(u'/');
  const size_t dot = fileName.rfind(u'.');
  // The extension counts only when its dot lies after the last slash: "/a.b/c" has none and is
  // refused, while "x.PNG" gives the type "PNG".
  const String type =
      dot == String::npos || (slash != String::npos && dot < slash) ? String() : fileName.substr(dot + 1);
  const String lower = LowerCase(type);
  const bool jpeg = IsJpegType(lower);
  if (lower != u"png" && !jpeg) throw EzelException(Format(msg::SImageFileUnsupported, {fileName}));
  const TBytes bytes = ReadImageFile(fileName);
  // The file is decoded only to prove it is valid. The text keeps the file's own bytes and its
  // extension as written.
  const bool loads = jpeg ? LoadJpegImage(bytes.data(), bytes.size()) != nullptr
                          : LoadPngImage(bytes.data(), bytes.size()) != nullptr;
  if (!loads)
    throw EzelException(Format(msg::SImageFileInvalid, {fileName, String(jpeg ? u"JPEG" : u"PNG")}));
  return ImageText(type, bytes.data(), bytes.size());
}

String EncodeGraphicText(const TzelImage* image, StringView type) {
  // A null or empty image gives "" rather than an encoded text.
  if (!image || image->Width() <= 0 || image->Height() <= 0) return String();
  // The image is encoded again; the type is written as given, and only its lower-case form chooses
  // the codec.
  const TBytes bytes = IsJpegType(LowerCase(type)) ? SaveJpegImage(*image) : SavePngImage(*image);
  return ImageText(type, bytes.data(), bytes.size());
}

Owned<TzelImage> DecodeGraphicText(StringView text, String& type) {
  type.clear();
  if (text.empty()) return nullptr;
  StringView data = text;
  // Only the first colon separates the type from the data.
  const size_t colon = text.find(u':');
  if (colon != StringView::npos) {
    type = LowerCase(text.substr(0, colon));
    data = text.substr(colon + 1);
  }
  const bool jpeg = IsJpegType(type);
  if (!type.empty() && type != u"png" && !jpeg) return nullptr;  // "wmf", "emf" and the unknown
  try {
    Scoped<TBytesStream> bytes;
    // Bad hex or cipher data raises an exception, which is caught below, so the function answers
    // null instead of raising.
    DecryptTextToStream(data, bytes);
    const uint8_t* p = bytes.Bytes().data();
    const auto size = static_cast<size_t>(bytes.Size());
    return jpeg ? LoadJpegImage(p, size) : LoadPngImage(p, size);
  } catch (const Exception&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The type is read into a local and then discarded.
Owned<TzelImage> GraphicFromText(StringView text) {
  String type;
  return DecodeGraphicText(text, type);
}

}  // namespace vantrel
