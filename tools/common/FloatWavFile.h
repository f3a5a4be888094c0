// A 32-bit float WAV file that is readable at every moment: the header's sizes are
// rewritten after each append, so a run that ends abruptly leaves a valid file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qtr::tools {

class FloatWavFile {
public:
    FloatWavFile() = default;
    FloatWavFile(const FloatWavFile&) = delete;
    FloatWavFile& operator=(const FloatWavFile&) = delete;
    ~FloatWavFile() { close(); }

    bool open(const std::string& path, std::uint32_t rate, std::uint16_t channels) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) return false;
        rate_ = rate;
        channels_ = channels;
        frames_ = 0;
        writeHeader();
        return true;
    }
    // Interleaved frames.
    bool append(const float* interleaved, std::size_t frames) {
        if (!file_) return false;
        if (std::fwrite(interleaved, sizeof(float) * channels_, frames, file_) != frames) return false;
        frames_ += frames;
        const long end = std::ftell(file_);
        writeHeader();
        std::fseek(file_, end, SEEK_SET);
        std::fflush(file_);
        return true;
    }
    void close() {
        if (!file_) return;
        writeHeader();
        std::fclose(file_);
        file_ = nullptr;
    }
    std::uint64_t frames() const { return frames_; }

private:
    void put32(std::uint32_t v) { std::fwrite(&v, 4, 1, file_); }
    void put16(std::uint16_t v) { std::fwrite(&v, 2, 1, file_); }
    void writeHeader() {
        const std::uint32_t data = static_cast<std::uint32_t>(frames_ * channels_ * 4);
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite("RIFF", 1, 4, file_);
        put32(36 + data);
        std::fwrite("WAVEfmt ", 1, 8, file_);
        put32(16);
        put16(3);  // IEEE float
        put16(channels_);
        put32(rate_);
        put32(rate_ * channels_ * 4);
        put16(static_cast<std::uint16_t>(channels_ * 4));
        put16(32);
        std::fwrite("data", 1, 4, file_);
        put32(data);
    }

    std::FILE* file_ = nullptr;
    std::uint32_t rate_ = 48000;
    std::uint16_t channels_ = 2;
    std::uint64_t frames_ = 0;
};

}  // namespace qtr::tools
