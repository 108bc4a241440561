// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "services/platform.h"

namespace render {

namespace {

// The buffer starts zeroed, so the returned text is always terminated.
std::string av_text(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// Only the name is lowered, so `ending` must be given in lower case; "CLIP.MP4" matches ".mp4".
bool ends_with(const std::string& name, const char* ending) {
  const std::size_t n = std::strlen(ending);
  if (name.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ending[i]) return false;
  return true;
}

// The 16 colours in limited-range BT.601 Y'CbCr, as players expect of ordinary video.
struct Yuv {
  std::uint8_t y, u, v;
};

// Luma spans 16 to 235 and chroma spans 16 to 240 around 128. Since each chroma row's weights sum
// to zero, a grey has u = v = 128: an RGB of (255,255,255) gives (235,128,128), and (0,0,0) gives
// (16,128,128).
std::array<Yuv, 16> palette_yuv() {
  std::array<Yuv, 16> table{};
  for (int i = 0; i < 16; ++i) {
    const double r = services::kPalette[i].r, g = services::kPalette[i].g, b = services::kPalette[i].b;
    auto byte = [](double x) { return static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0, 255.0))); };
    table[static_cast<std::size_t>(i)] = {byte(16 + 219 * (0.299 * r + 0.587 * g + 0.114 * b) / 255),
                                          byte(128 + 224 * (-0.168736 * r - 0.331264 * g + 0.5 * b) / 255),
                                          byte(128 + 224 * (0.5 * r - 0.418688 * g - 0.081312 * b) / 255)};
  }
  return table;
}

// The file's descriptor as libavformat's output: written at the offset it asks for.
struct Sink {
  int fd = -1;
  int error = 0;
};

// Loops over short writes and retries on EINTR. A write of zero bytes is taken as ENOSPC. The
// errno is kept in the sink so that fail() can name the real cause rather than libav's code.
int write_packet(void* opaque, std::uint8_t* data, int size) {
  auto* sink = static_cast<Sink*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(sink->fd, data + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink->error = n < 0 ? errno : ENOSPC;
      return AVERROR(sink->error);
    }
    done += static_cast<int>(n);
  }
  return size;
}

// An AVSEEK_SIZE query returns the file's length by seeking to the end and back to where it was.
// Any other seek goes to lseek with the force flag stripped, and a failure comes back as a
// negative AVERROR.
std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  auto* sink = static_cast<Sink*>(opaque);
  if (whence & AVSEEK_SIZE) {
    const off_t here = ::lseek(sink->fd, 0, SEEK_CUR);
    const off_t end = ::lseek(sink->fd, 0, SEEK_END);
    ::lseek(sink->fd, here, SEEK_SET);
    return end;
  }
  const off_t at = ::lseek(sink->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

}  // namespace

// The container follows the name's ending; `option` only labels the error message.
VideoFormat video_format_of(const std::string& name, const char* option) {
  if (ends_with(name, ".mp4")) return VideoFormat::mp4;
  if (ends_with(name, ".webm")) return VideoFormat::webm;
  throw OutputError(std::string(option) + ": " + name + ": the name must end in .mp4 or .webm");
}

// Holds every libav object for one file. Each pointer starts null, so the destructor frees
// whatever the constructor got as far as making, even when a later step threw.
struct VideoWriter::Codec {
  Sink sink;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  std::array<Yuv, 16> yuv = palette_yuv();
  int scale = 2;
  int frame_rate = 30;
  int sample_rate = 48000;
  std::int64_t frames = 0;
  std::int64_t samples_sent = 0;
  std::vector<float> pending;  // samples not yet a whole audio frame
  // The last screen converted, so that an unchanged screen can skip conversion.
  std::vector<std::uint8_t> last;
  // These are filled for every scale but read only when the scale is odd.
  std::vector<int> chroma_x0, chroma_x1;  // the screen columns under each chroma sample
  bool header_written = false;
  bool closed = false;

  ~Codec() {
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // The I/O buffer was allocated here rather than by the context, so it is freed apart from it.
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (format != nullptr) avformat_free_context(format);
  }
};

// Sets things up in order: the muxer, the custom I/O over the file's descriptor, the picture
// encoder and its stream, the sound encoder and its stream, the frames, the chroma column tables,
// and finally the header. Any failure throws OutputError through fail().
VideoWriter::VideoWriter(OutputFile& file, VideoFormat format, int frame_rate, int scale, int sample_rate)
    : file_(file), codec_(std::make_unique<Codec>()) {
  Codec& c = *codec_;
  // This level is process-wide, so it holds for every other libav user as well.
  av_log_set_level(AV_LOG_ERROR);  // the libraries' own reports only when something fails
  c.scale = scale;
  c.frame_rate = frame_rate;
  c.sample_rate = sample_rate;
  c.sink.fd = file.descriptor();
  const bool mp4 = format == VideoFormat::mp4;
  if (avformat_alloc_output_context2(&c.format, nullptr, mp4 ? "mp4" : "webm", nullptr) < 0 ||
      c.format == nullptr)
    fail("no muxer for the format");
  constexpr int kBufferSize = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  // A pipe gets no seek callback, and libav is told it cannot seek.
  const bool seekable = file.rewritable();
  c.io =
      avio_alloc_context(buffer, kBufferSize, 1, &c.sink, nullptr, write_packet, seekable ? seek : nullptr);
  if (c.io == nullptr) fail("out of memory");
  c.io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  c.format->pb = c.io;
  // The same options always give the same bytes: no random segment id, no date, no library versions.
  c.format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

  // The picture.
  const AVCodec* video = avcodec_find_encoder_by_name(mp4 ? "libx264" : "libvpx-vp9");
  if (video == nullptr) fail(std::string("no ") + (mp4 ? "H.264" : "VP9") + " encoder");
  c.video = avcodec_alloc_context3(video);
  c.video->width = services::kScreenWidth * scale;
  c.video->height = services::kScreenHeight * scale;
  c.video->pix_fmt = AV_PIX_FMT_YUV420P;
  c.video->time_base = {1, frame_rate};
  c.video->framerate = {frame_rate, 1};
  // A key frame every two seconds, for example every 60 frames at 30 fps.
  c.video->gop_size = 2 * frame_rate;
  c.video->color_range = AVCOL_RANGE_MPEG;
  c.video->colorspace = AVCOL_SPC_SMPTE170M;
  c.video->color_primaries = AVCOL_PRI_SMPTE170M;
  c.video->color_trc = AVCOL_TRC_SMPTE170M;
  // Zero lets the encoder choose its own thread count.
  c.video->thread_count = 0;
  c.video->flags |= AV_CODEC_FLAG_BITEXACT;
  if (mp4) {
    // Flat colours and sharp edges: quick to encode, and nearly exact at this quality.
    av_opt_set(c.video->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c.video->priv_data, "crf", "18", 0);
  } else {
    av_opt_set(c.video->priv_data, "deadline", "realtime", 0);
    av_opt_set(c.video->priv_data, "cpu-used", "8", 0);
    av_opt_set(c.video->priv_data, "row-mt", "1", 0);
    av_opt_set(c.video->priv_data, "crf", "20", 0);
    // With crf set, a zero bit rate leaves libvpx in constant-quality mode.
    c.video->bit_rate = 0;
  }
  // Containers that want codec headers up front get them in extradata rather than in the stream.
  if (c.format->oformat->flags & AVFMT_GLOBALHEADER) c.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int error = avcodec_open2(c.video, video, nullptr); error < 0)
    fail("cannot start the picture's encoder: " + av_text(error));
  c.video_stream = avformat_new_stream(c.format, nullptr);
  avcodec_parameters_from_context(c.video_stream->codecpar, c.video);
  c.video_stream->time_base = c.video->time_base;
  c.video_stream->avg_frame_rate = {frame_rate, 1};

  // The sound.
  const AVCodec* audio = avcodec_find_encoder_by_name(mp4 ? "aac" : "libopus");
  if (audio == nullptr) fail(std::string("no ") + (mp4 ? "AAC" : "Opus") + " encoder");
  c.audio = avcodec_alloc_context3(audio);
  // With one channel, planar and packed float hold the same bytes, so samples() can copy into
  // data[0] for either encoder.
  c.audio->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;  // one channel: the same layout
  c.audio->sample_rate = sample_rate;
  av_channel_layout_default(&c.audio->ch_layout, 1);
  c.audio->bit_rate = mp4 ? 160000 : 128000;
  c.audio->time_base = {1, sample_rate};
  c.audio->flags |= AV_CODEC_FLAG_BITEXACT;
  if (c.format->oformat->flags & AVFMT_GLOBALHEADER) c.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int error = avcodec_open2(c.audio, audio, nullptr); error < 0)
    fail("cannot start the sound's encoder: " + av_text(error));
  c.audio_stream = avformat_new_stream(c.format, nullptr);
  avcodec_parameters_from_context(c.audio_stream->codecpar, c.audio);
  c.audio_stream->time_base = c.audio->time_base;

  c.packet = av_packet_alloc();
  c.picture = av_frame_alloc();
  c.sound = av_frame_alloc();
  if (c.packet == nullptr || c.picture == nullptr || c.sound == nullptr) fail("out of memory");
  c.picture->format = c.video->pix_fmt;
  c.picture->width = c.video->width;
  c.picture->height = c.video->height;
  // One picture buffer is allocated here and reused for every frame.
  if (av_frame_get_buffer(c.picture, 0) < 0) fail("out of memory");

  // For each chroma column, the screen columns under its two luma columns. At scale 3, cx = 1
  // covers luma columns 2 and 3, which lie in screen columns 0 and 1.
  for (int cx = 0; cx < c.video->width / 2; ++cx) {
    c.chroma_x0.push_back(2 * cx / scale);
    c.chroma_x1.push_back((2 * cx + 1) / scale);
  }

  AVDictionary* options = nullptr;
  // Where the file cannot be gone back over (a pipe), MP4 is written in fragments.
  if (mp4 && !seekable) av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
  const int error = avformat_write_header(c.format, &options);
  av_dict_free(&options);
  if (error < 0) fail("cannot start the file: " + av_text(error));
  c.header_written = true;
}

VideoWriter::~VideoWriter() = default;

// A write error recorded by the sink takes precedence, because libav reports it only as a generic
// failure.
void VideoWriter::fail(const std::string& what) const {
  const Codec& c = *codec_;
  if (c.sink.error != 0)
    throw OutputError("cannot write " + file_.shown() + ": " + std::strerror(c.sink.error));
  throw OutputError("cannot write " + file_.shown() + ": " + what);
}

namespace {

// Sends one frame (or, with none, the end) and writes every packet the encoder has ready.
int encode(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
           AVPacket* packet) {
  // A null frame starts the encoder's flush. EAGAIN and EOF only mean that no more packets are
  // ready, so they end the loop without error.
  int error = avcodec_send_frame(codec, frame);
  if (error < 0) return error;
  for (;;) {
    error = avcodec_receive_packet(codec, packet);
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return 0;
    if (error < 0) return error;
    // Packets carry the codec's time base, and the muxer may have set its own on the stream when
    // the header was written.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    error = av_interleaved_write_frame(format, packet);
    if (error < 0) return error;
  }
}

}  // namespace

// Each frame's timestamp is its index in 1/frame_rate units, so frames are evenly spaced whatever
// the screen holds.
void VideoWriter::frame(const std::uint8_t* pixels) {
  Codec& c = *codec_;
  const std::size_t screen_size = services::kScreenWidth * services::kScreenHeight;
  // A screen like the last one, with the frame still holding it, is not converted again.
  const bool same = !c.last.empty() && std::memcmp(c.last.data(), pixels, screen_size) == 0 &&
                    av_frame_is_writable(c.picture) != 0;
  if (!same) {
    c.last.assign(pixels, pixels + screen_size);
    if (av_frame_make_writable(c.picture) < 0) fail("out of memory");
    convert(pixels);
  }
  c.picture->pts = c.frames++;
  if (const int error = encode(c.format, c.video, c.video_stream, c.picture, c.packet); error < 0)
    fail(av_text(error));
}

// Each screen pixel becomes an s x s square of luma; each chroma sample covers 2 x 2 luma samples, which
// with an even scale lie on one screen pixel.
void VideoWriter::convert(const std::uint8_t* pixels) {
  // The luma plane is written first, then each chroma row is built from the screen rows under its
  // two luma rows.
  Codec& c = *codec_;
  const int s = c.scale;
  const int width = c.video->width;
  const std::ptrdiff_t luma_stride = c.picture->linesize[0];
  for (int y = 0; y < services::kScreenHeight; ++y) {
    const std::uint8_t* row = pixels + y * services::kScreenWidth;
    std::uint8_t* out = c.picture->data[0] + y * s * luma_stride;
    std::uint8_t* o = out;
    for (int x = 0; x < services::kScreenWidth; ++x) {
      const std::uint8_t luma = c.yuv[row[x]].y;
      for (int k = 0; k < s; ++k) *o++ = luma;
    }
    // The first luma row of the block is copied down to its other s − 1 rows.
    for (int k = 1; k < s; ++k) std::memcpy(out + k * luma_stride, out, static_cast<std::size_t>(width));
  }
  for (int cy = 0; cy < c.video->height / 2; ++cy) {
    // Both rows are the same screen row whenever s is even.
    const std::uint8_t* row0 = pixels + (2 * cy / s) * services::kScreenWidth;
    const std::uint8_t* row1 = pixels + ((2 * cy + 1) / s) * services::kScreenWidth;
    std::uint8_t* u = c.picture->data[1] + cy * static_cast<std::ptrdiff_t>(c.picture->linesize[1]);
    std::uint8_t* v = c.picture->data[2] + cy * static_cast<std::ptrdiff_t>(c.picture->linesize[2]);
    // With an even scale, each chroma sample lies on one screen pixel and is copied without
    // averaging: at s = 4 there are two chroma samples per pixel.
    if (s % 2 == 0) {
      const int per_pixel = s / 2;  // chroma samples across one screen pixel
      for (int x = 0; x < services::kScreenWidth; ++x) {
        const Yuv& p = c.yuv[row0[x]];
        for (int k = 0; k < per_pixel; ++k) {
          *u++ = p.u;
          *v++ = p.v;
        }
      }
      continue;
    }
    // With an odd scale, a chroma sample can straddle screen pixels, so its four corners are
    // averaged with rounding. At s = 1 these are screen columns 2cx and 2cx+1 on rows 2cy and
    // 2cy+1.
    for (int cx = 0; cx < width / 2; ++cx) {
      const auto x0 = static_cast<std::size_t>(c.chroma_x0[static_cast<std::size_t>(cx)]);
      const auto x1 = static_cast<std::size_t>(c.chroma_x1[static_cast<std::size_t>(cx)]);
      const Yuv& a = c.yuv[row0[x0]];
      const Yuv& b = c.yuv[row0[x1]];
      const Yuv& d = c.yuv[row1[x0]];
      const Yuv& e = c.yuv[row1[x1]];
      u[cx] = static_cast<std::uint8_t>((a.u + b.u + d.u + e.u + 2) / 4);
      v[cx] = static_cast<std::uint8_t>((a.v + b.v + d.v + e.v + 2) / 4);
    }
  }
}

// Samples are buffered and sent in whole chunks of the encoder's frame_size, each stamped with its
// first sample's index. With a frame size of 1024 and 2500 pending, two frames go out and 452 wait
// for the next call.
void VideoWriter::samples(const float* samples, std::int64_t count) {
  Codec& c = *codec_;
  c.pending.insert(c.pending.end(), samples, samples + count);
  const int size = c.audio->frame_size;
  std::size_t used = 0;
  while (c.pending.size() - used >= static_cast<std::size_t>(size)) {
    av_frame_unref(c.sound);
    c.sound->format = c.audio->sample_fmt;
    c.sound->nb_samples = size;
    c.sound->sample_rate = c.sample_rate;
    av_channel_layout_copy(&c.sound->ch_layout, &c.audio->ch_layout);
    if (av_frame_get_buffer(c.sound, 0) < 0) fail("out of memory");
    std::memcpy(c.sound->data[0], c.pending.data() + used, static_cast<std::size_t>(size) * sizeof(float));
    c.sound->pts = c.samples_sent;
    c.samples_sent += size;
    used += static_cast<std::size_t>(size);
    if (const int error = encode(c.format, c.audio, c.audio_stream, c.sound, c.packet); error < 0)
      fail(av_text(error));
  }
  // The used samples are erased once after the loop rather than after each frame.
  c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(used));
}

// Later calls do nothing. The sound is padded with silence to the picture's length, and the last
// screen is repeated until the picture covers the sound. The final audio frame is filled out, both
// encoders are flushed, and the trailer is written. For example, 90 frames at 30 fps with 48 kHz
// sound need 144000 samples. Sound of 150000 samples needs frames until frames × 48000 ≥ 150000 ×
// 30, which is 94 frames.
void VideoWriter::close() {
  Codec& c = *codec_;
  if (c.closed) return;
  c.closed = true;
  // Picture and sound end together: the shorter is made as long as the other.
  const std::int64_t sound_length = c.samples_sent + static_cast<std::int64_t>(c.pending.size());
  const std::int64_t picture_samples = c.frames * c.sample_rate / c.frame_rate;
  if (sound_length < picture_samples) {
    const std::vector<float> silence(static_cast<std::size_t>(picture_samples - sound_length), 0.0f);
    samples(silence.data(), static_cast<std::int64_t>(silence.size()));
  }
  // If no screen was ever given, the repeats are of palette entry 0.
  if (c.last.empty()) c.last.assign(services::kScreenWidth * services::kScreenHeight, 0);
  const std::vector<std::uint8_t> last = c.last;  // frame() replaces c.last
  while (c.frames * c.sample_rate <
         (c.samples_sent + static_cast<std::int64_t>(c.pending.size())) * c.frame_rate)
    frame(last.data());
  // The last part of an audio frame, filled with silence.
  if (!c.pending.empty()) {
    // After samples() has drained, fewer than frame_size samples remain, so this count is
    // positive.
    const std::vector<float> silence(static_cast<std::size_t>(c.audio->frame_size) - c.pending.size(), 0.0f);
    samples(silence.data(), static_cast<std::int64_t>(silence.size()));
  }
  int error = encode(c.format, c.video, c.video_stream, nullptr, c.packet);
  if (error >= 0) error = encode(c.format, c.audio, c.audio_stream, nullptr, c.packet);
  if (error >= 0) error = av_write_trailer(c.format);
  // The buffered bytes are flushed even after an error, so that a write failure reaches the sink
  // before fail() reads it.
  avio_flush(c.io);
  if (error < 0 || c.sink.error != 0) fail(av_text(error));
}

}  // namespace render
