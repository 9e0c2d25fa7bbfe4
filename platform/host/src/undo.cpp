// Undo: each step keeps what the changes inside it replaced, so that undoing
// puts back pixels (the raster file's bytes), attachments, geo-reference,
// display settings, clips and elements exactly.
#include "session.h"

#include <cstdio>

ChangeScope::ChangeScope(unsigned updateFlags) {
    // A scope made with zero flags gets no step, so every recording call on it does nothing.
    // Outside an open group it starts and owns a new step. Inside a group it adds to the group's
    // step.
    if (updateFlags == 0) return;  // not recorded
    if (!S().groupOpen || S().undo.empty()) {
        S().undo.emplace_back();
        own_ = true;
    }
    step_ = &S().undo.back();
}

ChangeScope::~ChangeScope() {
    // A scope that started its own step drops it again if nothing was recorded into it.
    if (own_ && !S().undo.empty() && S().undo.back().empty()) S().undo.pop_back();
}

void ChangeScope::rasterSettings(HostRaster* r) {
    // Only the first snapshot of a raster in a step is kept, so undo restores the state from
    // before that step's first change.
    if (!step_ || step_->rasters.count(r)) return;
    RasterSnapshot s;
    s.geo = r->geo;
    s.render = r->render;
    s.ext = r->ext;
    s.masks = r->masks;
    s.boundary = r->boundary;
    s.file = r->file;
    step_->rasters[r] = std::move(s);
}

void ChangeScope::rasterPixels(HostRaster* r) {
    if (!step_) return;
    rasterSettings(r);
    RasterSnapshot& s = step_->rasters[r];
    if (s.pixelsSaved) return;
    s.pixelsSaved = true;
    s.file = r->file;
    // A file missing at this point is remembered as missing, so undo removes the file instead of
    // writing bytes back.
    s.fileExisted = readFileBytes(r->file, &s.fileBytes);
    s.pixelHash = pixelHash(r->image);
}

const RasterSnapshot* ChangeScope::snapshotOf(HostRaster* r) const {
    if (!step_) return nullptr;
    auto it = step_->rasters.find(r);
    return it == step_->rasters.end() ? nullptr : &it->second;
}

void ChangeScope::attachments(HostModelRef* m) {
    if (!step_ || step_->attachments.count(m)) return;
    // Keeps the model's attachment list together with the attached flag of every raster that
    // belongs to the model.
    step_->attachments[m] = m->rasters;
    for (auto& r : S().rasters)
        if (r->model == m) step_->attachedFlags[r.get()] = r->attached;
}

void ChangeScope::elements(HostModelRef* m) {
    if (!step_ || step_->elements.count(m)) return;
    step_->elements[m] = m->elements;
}

void undoLast() {
    // Expects at least one step; mdlUndo_undoActions checks this before each call.
    UndoStep step = std::move(S().undo.back());
    S().undo.pop_back();
    for (auto& [m, list] : step.attachments) m->rasters = list;
    for (auto& [r, attached] : step.attachedFlags) r->attached = attached;
    for (auto& [m, els] : step.elements) m->elements = els;
    for (auto& [r, s] : step.rasters) {
        r->geo = s.geo;
        r->render = s.render;
        r->ext = s.ext;
        r->masks = s.masks;
        r->boundary = s.boundary;
        if (s.pixelsSaved) {
            if (s.fileExisted) {
                if (writeFileBytes(s.file, s.fileBytes) != 0)
                    hostNotice("undo could not write " + s.file + " back");
            } else {
                std::remove(s.file.c_str());
            }
            // A raster still open on the restored file reads it again, so its image matches the
            // bytes just put back.
            if (r->file == s.file && r->fileOpen) loadRasterFile(*r);
        }
    }
}

void mdlUndo_startGroup() {
    if (S().groupOpen) return;  // groups do not nest: the open group goes on
    S().groupOpen = true;
    S().undo.emplace_back();
}

int mdlUndo_endGroup() {
    if (!S().groupOpen) return fail(MDLERR_BADARG);
    S().groupOpen = false;
    // A group in which nothing was recorded leaves no step behind.
    if (!S().undo.empty() && S().undo.back().empty()) S().undo.pop_back();
    return 0;
}

int mdlUndo_undoActions(int count) {
    if (count < 1) return fail(MDLERR_BADARG);
    // An open group is closed first, so its step can be undone. Running out of steps returns
    // MDLERR_NOMORE, and the steps already undone stay undone.
    if (S().groupOpen) mdlUndo_endGroup();
    for (int i = 0; i < count; ++i) {
        if (S().undo.empty()) return fail(MDLERR_NOMORE);
        undoLast();
    }
    return 0;
}
