// Scope guards of the raster access layer: each opens one thing that must be
// ended on every path (an undo group, neutral display settings, clip masks
// taken off, a block buffer, the bridge's bitmap) and ends it when the scope
// is left, so that a tool's body reads as its steps:
//
//   UndoGroup undo;
//   BlockBuffer block;
//   if (readBlock(block.out(), ...) != 0) return;   // the group ends, the buffer goes
//   BitmapBridge bitmap(&size);
//   if (bitmap.init(block.get(), ...) != 0) return;
//   ...
//   bitmap.release(block.get());                    // the pixels come back
//
// Guards end in the reverse order of their declaration. None can be copied.
#pragma once

#include "bitmap.h"
#include "blocks.h"

#include <cstdint>

// Base of the guards: not copyable, not movable.
class ScopeGuard {
  public:
    ScopeGuard() = default;
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
};

// One host undo group: v_undoStart now, j_undoEnd at the end of the scope.
class UndoGroup : ScopeGuard {
  public:
    UndoGroup() { v_undoStart(); }
    ~UndoGroup() { j_undoEnd(); }
};

// Neutral display settings of the current raster for the running command
// (v_renderingSetActive "OFF"); the kept settings come back at the end ("ON").
class NeutralRendering : ScopeGuard {
  public:
    NeutralRendering() { v_renderingSetActive("OFF"); }
    ~NeutralRendering() { v_renderingSetActive("ON"); }
};

// The clip masks and clip boundary of pv__raster taken off (v_clipMasks
// "OFF"); they are put back at the end ("ON").
class ClipMasksOff : ScopeGuard {
  public:
    ClipMasksOff() { v_clipMasks("OFF"); }
    ~ClipMasksOff() { v_clipMasks("ON"); }
};

// A block buffer of the raster layer (j_blockRead, v_blockCanvas,
// v_blockCopy fill it), released with v_blockFree at the end.
class BlockBuffer : ScopeGuard {
  public:
    BlockBuffer() = default;
    ~BlockBuffer() { v_blockFree(&buffer_); }
    // The buffer (null until filled).
    std::uint8_t* get() const { return buffer_; }
    // Where a filling call puts the buffer it allocates.
    std::uint8_t** out() { return &buffer_; }
    // Releases the buffer before the end of the scope.
    void free() { v_blockFree(&buffer_); }

  private:
    std::uint8_t* buffer_ = nullptr;
};

// The bitmap bridge's one bitmap, made from a block by init(). release(block)
// copies its pixels back into the block; a bitmap not released by then is
// dropped at the end of the scope, its pixels discarded.
class BitmapBridge : ScopeGuard {
  public:
    // `size`: the block's size, kept by the caller for the guard's lifetime.
    // `dibSection`: 0 a packed bitmap in global memory, 1 a DIB section.
    explicit BitmapBridge(const Point2d* size, std::int32_t dibSection = 0) : size_(size), dibSection_(dibSection) {}
    ~BitmapBridge() { release(nullptr); }

    // j_bitmapInit of `block`: 0 when the bitmap is live, else its status.
    std::int32_t init(const std::uint8_t* block, std::int32_t bitsPerPixel, const std::uint8_t* palette) {
        std::int32_t status = j_bitmapInit(block, size_, bitsPerPixel, palette, dibSection_);
        live_ = status == 0;
        return status;
    }
    // Copies the pixels into `block` (null: discards them) and releases the
    // bitmap; nothing when none is live.
    void release(std::uint8_t* block) {
        if (!live_) return;
        live_ = false;
        v_bitmapRelease(block, size_, dibSection_);
    }

  private:
    const Point2d* size_;
    std::int32_t dibSection_;
    bool live_ = false;
};
