#pragma once
// The sound kit's decoders: every sound's samples come out of one of these as
// interleaved floats. Sound data is untrusted (files, bundles, downloads):
// every read stays inside the block or file range it was given.

#include "Runtime/Audio/SoundKit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SoundKit
{

// Where encoded bytes live: an owned copy of a memory block, or a range of a
// file that each decoder opens for itself.
struct ByteSource
{
    std::shared_ptr<const std::vector<uint8_t>> memory;
    std::string path;
    uint64_t offset = 0;
    uint64_t length = 0;
};

class Decoder
{
public:
    virtual ~Decoder() = default;
    // Reads up to `frames` frames; answers the number read, 0 at the end. A
    // live stream that has nothing yet answers fewer and sets NotReady.
    virtual int64_t Read(float* out, int64_t frames) = 0;
    virtual bool Seek(int64_t frame) = 0;
    virtual bool NotReady() const { return false; }
    // Decoders over user files open their file on demand: kOK once the format
    // below is known, kErrNotReady while the file cannot be opened yet (ask
    // again later), anything else when it never will be.
    virtual Result Prepare() { return kOK; }
    // Bytes its user file has given so far; 0 for decoders over other sources.
    virtual uint64_t FileBytesRead() const { return 0; }

    int channels = 0;
    int sampleRate = 0;
    int type = kTypeUnknown;
    int format = kFormatPCM16;
    int bits = 16;
    // As the data declares it; -1 when unknown. Never sizes an allocation.
    int64_t declaredFrames = -1;
};

// Which decoders to try, in order, for a suggested type (kErrFormat when the
// type has no decoder at all).
struct DecodeRequest
{
    int suggestedType = kTypeUnknown;
    bool raw = false; // headerless PCM in the format below
    int rawFormat = kFormatPCM16;
    int rawRate = 0;
    int rawChannels = 0;
};

// Opens a decoder over the bytes, or answers why not (kErrFormat,
// kErrFileNotFound).
Result OpenDecoder(const ByteSource& source, const DecodeRequest& request, std::unique_ptr<Decoder>* decoder);

// A sound's bytes through the engine's four file callbacks. The name goes to
// open unchanged (it is the engine's handle, not a path); the file size open
// answers is a hint and sizes nothing.
struct UserFileSource
{
    const char* name = nullptr;
    FileOpenCallback open = nullptr;
    FileCloseCallback close = nullptr;
    FileReadCallback read = nullptr;
    FileSeekCallback seek = nullptr;
    unsigned int readChunk = 16384; // bytes asked of the read callback at once
};

// Opens the user file and a decoder over it: MPEG audio and Ogg Vorbis are
// decoded front to back without seeking, every other kind needs a file that
// can seek (kErrFormat when the callbacks cannot). kErrNotReady when open
// answered it, or the file ended early with a read that was not ready.
Result OpenUserFileDecoder(const UserFileSource& source, const DecodeRequest& request,
                           std::unique_ptr<Decoder>* decoder);

// A decoder that opens its user file at its first Prepare or Read and tries
// again at each later one while the open is not ready.
std::unique_ptr<Decoder> MakeUserFileDecoder(const UserFileSource& source, const DecodeRequest& request);

// Reads a file range into a ByteSource after checking it lies inside the file
// (64-bit arithmetic; length 0 means "to the end").
Result OpenFileRange(const char* path, uint64_t offset, uint64_t length, ByteSource* source);

// The live-stream decoder over the engine's PCM read callback.
std::unique_ptr<Decoder> MakeLiveDecoder(Sound* sound, PCMReadCallback callback, int format, int channels,
                                         int sampleRate, unsigned int decodeBufferSize);

// A decoder over samples already decoded (a sound's whole sample).
std::unique_ptr<Decoder> MakeSampleDecoder(const std::vector<float>& samples, int channels, int sampleRate);

bool ValidChannelCount(int channels);
bool ValidSampleRate(int rate);

} // namespace SoundKit
