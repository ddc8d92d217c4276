/*
 * Turns interleaved 16-bit samples into a complete sound file held in memory. The WAV path sizes
 * its output up front and writes a header followed by the samples. The Ogg path feeds the samples
 * to libvorbis in blocks, and each finished packet goes through an Ogg stream that cuts pages,
 * which are appended to the result.
 */
#include "platform/audio/encode.h"

#include "platform/audio/wav.h"
#include "platform/os/log_sink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vorbis/vorbisenc.h>

namespace audio {

std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, int channels, int rate, int bits)
{
    const uint32_t dataBytes = uint32_t(samples.size()) * uint32_t(bits / 8);
    // The header takes the first 44 bytes; the samples start right behind it.
    std::vector<uint8_t> out(44 + dataBytes);
    WriteWavHeader(out.data(), uint16_t(channels), uint32_t(rate), uint16_t(bits), dataBytes);
    uint8_t* p = out.data() + 44;
    for (int16_t s : samples) {
        // 8-bit WAV is unsigned with silence at 128, so -32768 becomes 0, 0 becomes 128 and 32767
        // becomes 255. Wider output is signed, low byte first.
        if (bits == 8) {
            *p++ = uint8_t((s >> 8) + 128);
        } else {
            *p++ = uint8_t(s);
            *p++ = uint8_t(uint16_t(s) >> 8);
        }
    }
    return out;
}

std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate, float quality)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        OS_LOG_ERROR("Ogg Vorbis encoder: unsupported format (%d channels, %d Hz)", channels, rate);
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    const auto writePage = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    // Flushing closes the header pages early, because Vorbis audio must begin on a page of its
    // own.
    while (ogg_stream_flush(&os, &page) != 0)
        writePage(page);
    // Samples left over after the last whole frame are dropped.
    const size_t frames = samples.size() / size_t(channels);
    size_t done = 0;
    bool end = false;
    while (!end) {
        // 2500 frames go in as 1024, 1024, 452 and then 0. The zero-length write tells libvorbis
        // that the input is over, so it releases its remaining blocks and marks the last packet.
        const size_t n = std::min<size_t>(1024, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = float(samples[(done + i) * size_t(channels) + size_t(c)]) / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    writePage(page);
                    if (ogg_page_eos(&page))
                        end = true;
                }
            }
        }
        if (n == 0)
            end = true;
    }
    while (ogg_stream_flush(&os, &page) != 0)
        writePage(page);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

} // namespace audio
