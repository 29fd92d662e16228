/*
 * Turns JPEG data into a BMP file image and BMP pictures into JPEG data through libjpeg. Decoding
 * pulls bytes from a stream through a source manager, chooses the output format from the header
 * and the wanted depth, and has TBmpWriter place the rows in the destination's memory. Encoding
 * loads the BMP into a bitmap and sends its rows through a buffered destination manager. Both
 * directions share one error manager, which collects messages and leaves the library by an EJpeg
 * exception. The library's call order binds the code: error manager, create, source or
 * destination, parameters, start, rows, finish, destroy.
 */
#include "render/images/jpeg_glue.h"

#include <cstdio>
// jpeglib.h wants the standard I/O types declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/little_endian.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "render/images/bmp_reader.h"

namespace {

// Codes of our own beyond the library's table: the BMP writer's.
constexpr int kErrBmpColorSpace = 1005;  // an output colour space the BMP writer cannot store
constexpr int kErrTooManyColors = 1014;  // a quantiser's map of more than 256 colours
// Size of the reading buffer and of the writing buffer alike; TermDestination also subtracts the
// free bytes from it to learn how much is pending.
constexpr std::size_t kSourceBufferSize = 4096;

// The error manager of one call and the messages it collects.
struct TJpegErrorMgr {
  // Must stay the first member: the library knows only this part, and OutputMessage casts its
  // address back to the whole struct.
  jpeg_error_mgr Pub;
  // In the order reported; joined only after the library object is gone.
  std::vector<std::string> Messages;
};

// The library's message text (its placeholders unfilled), a BMP reader's
// refusal, or "JPEG error#" and the code.
void FormatMessage(j_common_ptr Info, char *Buffer) {
  // The library's table is asked first, so a BMP reader's code finds its own text only where that
  // table has no entry for it.
  const jpeg_error_mgr *err = Info->err;
  const int code = err->msg_code;
  std::string text;
  if (code >= 0 && code <= err->last_jpeg_message && err->jpeg_message_table[code])
    text = err->jpeg_message_table[code];
  else if (*BmpErrorText(static_cast<TBmpError>(code)))
    text = BmpErrorText(static_cast<TBmpError>(code));
  else
    text = "JPEG error#" + std::to_string(code);
  // Leaves one byte for the terminating zero, which the copy of size + 1 bytes takes along.
  text.resize(std::min<std::size_t>(text.size(), JMSG_LENGTH_MAX - 1));
  std::memcpy(Buffer, text.c_str(), text.size() + 1);
}

// Takes the place of the library's print to standard error: the text goes into the list of the
// TJpegErrorMgr around Info->err.
void OutputMessage(j_common_ptr Info) {
  char buffer[JMSG_LENGTH_MAX];
  Info->err->format_message(Info, buffer);
  reinterpret_cast<TJpegErrorMgr *>(Info->err)->Messages.emplace_back(buffer);
}

// The library's long jump becomes an exception; every entry point catches it
// and destroys its library object.
[[noreturn]] void ErrorExit(j_common_ptr Info) {
  // The text is recorded before the throw, because the exception carries none; callers get it
  // through JoinMessages.
  Info->err->output_message(Info);
  throw EJpeg();
}

// Warnings and trace messages end here: they are neither collected nor counted, so a decode that
// only met warnings still succeeds.
void EmitMessage(j_common_ptr, int) {}

// Clears the library's state for a new image but keeps the collected Messages.
void ResetErrorMgr(j_common_ptr Info) {
  Info->err->num_warnings = 0;
  Info->err->msg_code = 0;
}

// jpeg_std_error fills the whole struct, the message table included, so the hooks of our own have
// to be set after it.
void InstallErrorMgr(TJpegErrorMgr &Mgr) {
  jpeg_std_error(&Mgr.Pub);
  Mgr.Pub.error_exit = ErrorExit;
  Mgr.Pub.emit_message = EmitMessage;
  Mgr.Pub.output_message = OutputMessage;
  Mgr.Pub.format_message = FormatMessage;
  Mgr.Pub.reset_error_mgr = ResetErrorMgr;
}

// Raises a code the way the library raises its own errors. The code is stored first because
// FormatMessage reads it from there.
[[noreturn]] void Fail(j_common_ptr Info, int Code) {
  Info->err->msg_code = Code;
  Info->err->error_exit(Info);
  throw EJpeg();  // not reached: ErrorExit raises
}

// One line per message; the trim removes the last line break, so a single message comes out as its
// bare text.
std::string JoinMessages(const TJpegErrorMgr &Mgr) {
  std::string text;
  for (const std::string &m : Mgr.Messages) text += m + "\r\n";
  return TrimA(text);
}

// The data source over a stream, in the library's permanent pool.
struct TStreamSource {
  // First member, as the callbacks cast Info->src back to TStreamSource.
  jpeg_source_mgr Pub;
  TStream *Stream;
  JOCTET *Buffer;
  // True until the first successful fill; tells an empty input from one that ends early.
  bool StartOfFile;
};

void InitSource(j_decompress_ptr Info) { reinterpret_cast<TStreamSource *>(Info->src)->StartOfFile = true; }

// Refills the buffer from the stream. It returns TRUE in every case, so the library never suspends
// for want of data.
boolean FillInputBuffer(j_decompress_ptr Info) {
  auto *src = reinterpret_cast<TStreamSource *>(Info->src);
  std::int64_t n = src->Stream->Read(src->Buffer, kSourceBufferSize);
  if (n <= 0) {
    // Nothing read at all is an error; an end after some data is only a warning, and the picture
    // is completed.
    if (src->StartOfFile) Fail(reinterpret_cast<j_common_ptr>(Info), JERR_INPUT_EMPTY);
    WARNMS(Info, JWRN_JPEG_EOF);
    // A fake end of image: the library fills what is missing.
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->Pub.next_input_byte = src->Buffer;
  src->Pub.bytes_in_buffer = static_cast<std::size_t>(n);
  src->StartOfFile = false;
  return TRUE;
}

// Skips over as many buffers as needed. With 1000 bytes buffered and a Count of 5000, one refill
// leaves 4000 to skip; if it brought 4096 bytes, 96 remain. Past the end of the data each refill
// supplies the two marker bytes, so the loop still ends.
void SkipInputData(j_decompress_ptr Info, long Count) {
  if (Count <= 0) return;
  auto *src = reinterpret_cast<TStreamSource *>(Info->src);
  while (Count > static_cast<long>(src->Pub.bytes_in_buffer)) {
    Count -= static_cast<long>(src->Pub.bytes_in_buffer);
    FillInputBuffer(Info);
  }
  src->Pub.next_input_byte += Count;
  src->Pub.bytes_in_buffer -= static_cast<std::size_t>(Count);
}

// Nothing to release: the buffer belongs to the library's pool and the stream to the caller. The
// stream may stand beyond the JPEG's end, since it is read in whole buffers.
void TermSource(j_decompress_ptr) {}

// Needs a created Info, whose memory manager provides the struct and the buffer; both live until
// the object is destroyed. Stream must outlive the decoding.
void AttachStreamSource(j_decompress_ptr Info, TStream &Stream) {
  auto *src = static_cast<TStreamSource *>(
      Info->mem->alloc_small(reinterpret_cast<j_common_ptr>(Info), JPOOL_PERMANENT, sizeof(TStreamSource)));
  src->Buffer = static_cast<JOCTET *>(
      Info->mem->alloc_small(reinterpret_cast<j_common_ptr>(Info), JPOOL_PERMANENT, kSourceBufferSize));
  src->Stream = &Stream;
  src->StartOfFile = true;
  src->Pub.init_source = InitSource;
  src->Pub.fill_input_buffer = FillInputBuffer;
  src->Pub.skip_input_data = SkipInputData;
  src->Pub.resync_to_restart = jpeg_resync_to_restart;
  src->Pub.term_source = TermSource;
  // An empty buffer makes the library call FillInputBuffer for its first byte.
  src->Pub.bytes_in_buffer = 0;
  src->Pub.next_input_byte = nullptr;
  Info->src = &src->Pub;
}

// The 16 standard VGA colours (RRGGBB) of a 4-bit screen.
constexpr std::uint32_t kVgaColors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                          0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                          0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Gives the quantiser a fixed map instead of letting it choose one. To be called between reading
// the header and starting the decompression. The map has one row per component, red, green, blue,
// with room for 256 entries.
void SetVgaColorMap(j_decompress_ptr Info) {
  JSAMPARRAY map = Info->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(Info), JPOOL_IMAGE, 256, 3);
  int count = 0;
  for (std::uint32_t c : kVgaColors) {
    const JSAMPLE r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    bool known = false;
    // A colour already in the map is not entered twice; the 16 table colours all differ, so count
    // ends at 16.
    for (int i = 0; i < count && !known; ++i) known = map[0][i] == r && map[1][i] == g && map[2][i] == b;
    if (known) continue;
    map[0][count] = r;
    map[1][count] = g;
    map[2][count] = b;
    ++count;
  }
  Info->colormap = map;
  Info->actual_number_of_colors = count;
}

// The BMP writer: the file image laid out as the library's own BMP output
// writes it, in Dst's memory sized once; rows bottom-up, the library writing
// straight into them where their format allows, headers and palette at the end.
class TBmpWriter {
public:
  // Chooses the file's depth: 8 bits for grey or quantised RGB, 24 for unquantised RGB or CMYK.
  // Anything else, such as CMYK with quantising on, fails here. It must run before the
  // decompression starts, as it may change the output colour space.
  TBmpWriter(j_decompress_ptr Info, TMemoryStream &Dst) : fInfo(Info), fDst(Dst) {
    const J_COLOR_SPACE space = Info->out_color_space;
    if (space == JCS_GRAYSCALE || (space == JCS_RGB && Info->quantize_colors))
      fBits = 8;
    else if ((space == JCS_RGB || space == JCS_CMYK) && !Info->quantize_colors)
      fBits = 24;
    else
      Fail(reinterpret_cast<j_common_ptr>(Info), kErrBmpColorSpace);
    // The library gives blue, green, red itself.
    if (space == JCS_RGB && !Info->quantize_colors) Info->out_color_space = JCS_EXT_BGR;
  }

  // After the decompression started: the block for the whole file.
  void Start() {
    // Rounds a row up to a multiple of 4 bytes, as BMP requires: 3 pixels of 24 bits are 9 bytes
    // and take 12.
    fRowBytes = (static_cast<std::size_t>(fInfo->output_width) * (fBits / 8) + 3) & ~static_cast<std::size_t>(3);
    // 54 bytes at 24 bits; 54 + 1024 = 1078 with the palette of 256 four-byte entries.
    fHeaderSize = 14 + 40 + (fBits == 8 ? 256 * 4 : 0);
    fSize = fHeaderSize + fRowBytes * fInfo->output_height;
    fDst.SetSize(0);
    fDst.SetSize(static_cast<std::int64_t>(fSize));
    // Rows and headers are written through this address, so Dst must not be resized until Finish
    // has run.
    fData = reinterpret_cast<std::uint8_t *>(fDst.Memory());
    // Padding bytes and rows that are never written stay 0.
  }

  // Where row Y of the picture lies in the file.
  std::uint8_t *Row(JDIMENSION Y) { return fData + fHeaderSize + fRowBytes * (fInfo->output_height - 1 - Y); }
  // True when the library's rows are the file's rows.
  bool Direct() const { return fInfo->out_color_space != JCS_CMYK; }

  // A CMYK row, as Adobe's inverted CMYK, converted as the library's own BMP output does.
  void PutCmykRow(JDIMENSION Y, const JSAMPLE *In) {
    std::uint8_t *out = Row(Y);
    for (JDIMENSION x = 0; x < fInfo->output_width; ++x, In += 4, out += 3) {
      // In inverted CMYK 255 means no ink, so a colour is its ink value scaled by K: C = 200 with
      // K = 128 gives red 200 * 128 / 255 + 0.5 = 100.89, stored as 100. Yellow gives blue, hence
      // In[2] goes first.
      const double k = In[3];
      out[0] = static_cast<std::uint8_t>(In[2] * k / 255.0 + 0.5);
      out[1] = static_cast<std::uint8_t>(In[1] * k / 255.0 + 0.5);
      out[2] = static_cast<std::uint8_t>(In[0] * k / 255.0 + 0.5);
    }
  }

  // The file and information headers and the palette.
  void Finish() {
    // Only fields with a value are written; the others, such as compression, keep the block's
    // zeros.
    std::uint8_t *d = fData;
    d[0] = 'B';
    d[1] = 'M';
    PutU32LE(d + 2, static_cast<std::uint32_t>(fSize));
    PutU32LE(d + 10, static_cast<std::uint32_t>(fHeaderSize));
    std::uint8_t *h = d + 14;
    PutU32LE(h, 40);
    PutU32LE(h + 4, fInfo->output_width);
    PutU32LE(h + 8, fInfo->output_height);
    PutU16LE(h + 12, 1);
    PutU16LE(h + 14, static_cast<std::uint16_t>(fBits));
    if (fInfo->density_unit == 2) {  // dots per centimetre
      // BMP counts dots per metre: 28 per centimetre become 2800. With any other density unit both
      // fields stay 0.
      PutU32LE(h + 24, static_cast<std::uint32_t>(fInfo->X_density) * 100);
      PutU32LE(h + 28, static_cast<std::uint32_t>(fInfo->Y_density) * 100);
    }
    if (fBits == 8) {
      // Declares the full palette even when the quantiser used fewer colours; unused entries stay
      // 0.
      PutU32LE(h + 32, 256);
      std::uint8_t *pal = d + 54;
      if (fInfo->quantize_colors) {
        const int n = fInfo->actual_number_of_colors;
        // The palette has room for 256 entries only, so this check must come before the copy.
        if (n > 256) Fail(reinterpret_cast<j_common_ptr>(fInfo), kErrTooManyColors);
        const JSAMPARRAY map = fInfo->colormap;
        // A grey map has one component row; map[1] and map[2] may be read only for colour.
        const bool grey = fInfo->out_color_components == 1;
        for (int i = 0; i < n; ++i, pal += 4) {
          pal[0] = grey ? map[0][i] : map[2][i];
          pal[1] = grey ? map[0][i] : map[1][i];
          pal[2] = map[0][i];
        }
      } else {
        // Unquantised grey samples serve as palette indexes, so entry i is the grey level i.
        for (int i = 0; i < 256; ++i, pal += 4) pal[0] = pal[1] = pal[2] = static_cast<std::uint8_t>(i);
      }
    }
    // Leaves the stream at its end, as if the file had been written in sequence.
    fDst.SetPosition(static_cast<std::int64_t>(fSize));
  }

private:
  j_decompress_ptr fInfo;
  TMemoryStream &fDst;
  int fBits = 24;
  // Zero until Start has run; Row and Finish rely on them.
  std::size_t fRowBytes = 0, fHeaderSize = 0, fSize = 0;
  std::uint8_t *fData = nullptr;
};

// Ends a call's library object on every path.
template <class TInfo, void (*Destroy)(TInfo *)> struct TJpegObject {
  TInfo Info{};
  // Set once the library's create call has returned. If that call throws, the destructor leaves
  // Info alone.
  bool Made = false;
  ~TJpegObject() {
    if (Made) Destroy(&Info);
  }
};

void DestroyDecompress(jpeg_decompress_struct *Info) { jpeg_destroy_decompress(Info); }
void DestroyCompress(jpeg_compress_struct *Info) { jpeg_destroy_compress(Info); }

}  // namespace

bool DecodeJpegToBmp(TStream &Src, TMemoryStream &Dst, int ColorBits, std::string *Messages) {
  // Declared outside the block below: destroying the library object still uses it, and its
  // messages are read afterwards.
  TJpegErrorMgr err;
  bool ok = false;
  {
    TJpegObject<jpeg_decompress_struct, DestroyDecompress> d;
    j_decompress_ptr info = &d.Info;
    InstallErrorMgr(err);
    // Has to be in place before the create call, which reports its own errors through it.
    info->err = &err.Pub;
    try {
      jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
      d.Made = true;
      info->client_data = &err;
      AttachStreamSource(info, Src);
      if (jpeg_read_header(info, TRUE) == JPEG_HEADER_OK) {
        // Tested on the header's sizes before the writer touches Dst, so a refused picture leaves
        // Dst as it was.
        if (!ImageSizeAllowed(info->image_width, info->image_height)) {
          info->err->msg_parm.i[0] = MaxImageSide;
          Fail(reinterpret_cast<j_common_ptr>(info), JERR_IMAGE_TOO_BIG);
        }
        // Four components (CMYK, YCCK): this library cannot give RGB for
        // them; they come as CMYK and the writer converts them.
        if (info->num_components > 3) info->out_color_space = JCS_CMYK;
        // Depths 15 and up decode in full colour; 8 to 14 get a palette chosen by the library, and
        // less than 8 the VGA map.
        if (ColorBits < 15) info->quantize_colors = TRUE;
        if (ColorBits < 8) SetVgaColorMap(info);
        jpeg_calc_output_dimensions(info);
        TBmpWriter writer(info, Dst);
        jpeg_start_decompress(info);
        writer.Start();
        const int batch = std::max(info->rec_outbuf_height, 1);
        // Row pointers straight into Dst's memory, set anew each round; CMYK goes through scratch
        // rows of 4 bytes a pixel instead.
        std::vector<JSAMPROW> direct(static_cast<std::size_t>(batch));
        JSAMPARRAY rows = writer.Direct() ? direct.data()
                                          : info->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                                    info->output_width * 4, static_cast<JDIMENSION>(batch));
        while (info->output_scanline < info->output_height) {
          const JDIMENSION first = info->output_scanline;
          // Never asks for rows past the end, for which Row would compute an address outside the
          // picture: 31 rows in batches of 2 end with a request for 1.
          const JDIMENSION want = std::min<JDIMENSION>(static_cast<JDIMENSION>(batch), info->output_height - first);
          if (writer.Direct())
            for (JDIMENSION i = 0; i < want; ++i) direct[i] = writer.Row(first + i);
          const JDIMENSION n = jpeg_read_scanlines(info, rows, want);
          if (!writer.Direct())
            for (JDIMENSION i = 0; i < n; ++i) writer.PutCmykRow(first + i, rows[i]);
          // Without progress output_scanline would stand still and the loop would not end.
          if (n == 0) break;
        }
        // Must precede jpeg_finish_decompress, which frees the image pool that holds the colour
        // map read here.
        writer.Finish();
        jpeg_finish_decompress(info);
      }
      ok = true;
    } catch (const EJpeg &) {
      ok = false;
    }
  }
  // Messages is overwritten on success too, then with whatever was collected, usually nothing.
  const std::string text = JoinMessages(err);
  if (Messages) *Messages = text;
  if (!ok && FindParamExact(u"/REPORT_JPEG_ERRORS") != 0) {
    const Exception logged(text.c_str());
    WriteExLog(u"JPEG", u"", &logged);
  }
  return ok;
}

namespace {

struct TStreamDestination {
  // First member again, for the cast from Info->dest.
  jpeg_destination_mgr Pub;
  TMemoryStream *Stream;
  JOCTET Buffer[kSourceBufferSize];
};

void InitDestination(j_compress_ptr Info) {
  auto *dst = reinterpret_cast<TStreamDestination *>(Info->dest);
  dst->Pub.next_output_byte = dst->Buffer;
  dst->Pub.free_in_buffer = kSourceBufferSize;
}

// Called when the buffer is full. The library expects the whole buffer to be written whatever
// free_in_buffer says, and then a fresh one, which InitDestination sets up.
boolean EmptyOutputBuffer(j_compress_ptr Info) {
  auto *dst = reinterpret_cast<TStreamDestination *>(Info->dest);
  if (dst->Stream->Write(dst->Buffer, kSourceBufferSize) != static_cast<std::int64_t>(kSourceBufferSize))
    Fail(reinterpret_cast<j_common_ptr>(Info), JERR_FILE_WRITE);
  InitDestination(Info);
  return TRUE;
}

// Writes what the last buffer holds: with 4000 of 4096 bytes free, 96 remain to go out.
void TermDestination(j_compress_ptr Info) {
  auto *dst = reinterpret_cast<TStreamDestination *>(Info->dest);
  const std::int64_t n = static_cast<std::int64_t>(kSourceBufferSize - dst->Pub.free_in_buffer);
  if (n > 0 && dst->Stream->Write(dst->Buffer, n) != n) Fail(reinterpret_cast<j_common_ptr>(Info), JERR_FILE_WRITE);
}

}  // namespace

// Returns true or throws; failure is never reported as false.
bool EncodeBmpToJpeg(TMemoryStream &Src, TMemoryStream &Dst) {
  TJpegErrorMgr err;
  bool ok = false;
  {
    TJpegObject<jpeg_compress_struct, DestroyCompress> c;
    j_compress_ptr info = &c.Info;
    InstallErrorMgr(err);
    info->err = &err.Pub;
    try {
      jpeg_CreateCompress(info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
      c.Made = true;
      info->client_data = &err;
      // jpeg_set_defaults derives its settings from the input colour space, so this has to be set
      // before it.
      info->in_color_space = JCS_RGB;
      jpeg_set_defaults(info);
      TBitmap32 picture;
      TBmpError bmpError = TBmpError::None;
      // The reader's error travels as a message code, which FormatMessage turns back into the
      // reader's text.
      if (!LoadBmpFromStream(Src, picture, bmpError)) Fail(reinterpret_cast<j_common_ptr>(info), static_cast<int>(bmpError));
      info->image_width = static_cast<JDIMENSION>(picture.Width());
      info->image_height = static_cast<JDIMENSION>(picture.Height());
      info->input_components = 3;
      info->in_color_space = JCS_RGB;
      // Resets the components' sampling factors, so it must come before the loop that sets them to
      // 1.
      jpeg_default_colorspace(info);
      auto *dst = static_cast<TStreamDestination *>(
          info->mem->alloc_small(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(TStreamDestination)));
      dst->Stream = &Dst;
      dst->Pub.init_destination = InitDestination;
      dst->Pub.empty_output_buffer = EmptyOutputBuffer;
      dst->Pub.term_destination = TermDestination;
      info->dest = &dst->Pub;
      jpeg_set_quality(info, 100, TRUE);
      // Full-resolution colour: decoded again, the picture is within a few
      // steps of its source (the colour transform's rounding remains).
      for (int i = 0; i < info->num_components; ++i) {
        info->comp_info[i].h_samp_factor = 1;
        info->comp_info[i].v_samp_factor = 1;
      }
      jpeg_start_compress(info, TRUE);
      std::vector<JSAMPLE> row(static_cast<std::size_t>(picture.Width()) * 3);
      while (info->next_scanline < info->image_height) {
        const std::uint32_t *px = picture.ScanLine(static_cast<int>(info->next_scanline));
        for (int x = 0; x < picture.Width(); ++x) {
          // Pixels are 0xAARRGGBB and the library wants R, G, B bytes; alpha is dropped.
          row[3 * x] = static_cast<JSAMPLE>((px[x] >> 16) & 0xFF);
          row[3 * x + 1] = static_cast<JSAMPLE>((px[x] >> 8) & 0xFF);
          row[3 * x + 2] = static_cast<JSAMPLE>(px[x] & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(info, rows, 1);
      }
      jpeg_finish_compress(info);
      ok = true;
    } catch (const EJpeg &) {
      ok = false;
    }
  }
  // Thrown only here, after the library object has been destroyed, and now with the collected
  // text.
  if (!ok) throw EJpeg(JoinMessages(err).c_str());
  return true;
}

void TJpegImage::LoadFromStream(TStream &S) {
  try {
    S.SetPosition(0);
    TMemoryStream bmp;
    // Undecodable data return quietly with FPicture unchanged; the reason goes no further than
    // DecodeJpegToBmp's optional log.
    if (!DecodeJpegToBmp(S, bmp, FColorBits > 0 ? FColorBits : 24)) return;
    TBitmap32 picture;
    TBmpError error;
    if (ReadBmpImage(bmp.DataString(), picture, error)) FPicture = std::move(picture);
  } catch (const std::exception &e) {
    // EJpeg from decoding has already become a false result, so this sees other exceptions, such
    // as a failed allocation.
    WriteExLog(u"JpgImg", u"1", &e);
    throw;
  }
}
