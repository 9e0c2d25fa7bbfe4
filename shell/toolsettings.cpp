// The tool settings items: the hooks that keep the items of the tool settings
// window consistent with each other and with the raster being edited, and
// the refresh the tools call when the raster or the command changes.
#include "commands.h"
#include "dialogs.h"
#include "globals.h"
#include "messages.h"
#include "seams.h"
#include "toolsettings.h"

#include "bitmap.h"
#include "rasterinfo.h"
#include "resize.h"
#include "tools.h"

#include <host/items.h>
#include <host/raster.h>
#include <host/system.h>

#include <cstdlib>

namespace {

// Item hooks of the tool settings windows.
enum ToolSettingsHook : int {
    // Each value is the id under which kToolSettingsHooks below publishes one hook function, so
    // changing a value changes which id that hook answers to; the ids are not contiguous, and no
    // two entries may share one.
    kHookScale = 2, kHookFenceOptions = 3, kHookLock = 4, kHookAreaMode = 5, kHookResizeMargins = 6, kHookPicture = 7,
    kHookDeskewAngle = 10, kHookMaskOption = 11, kHookResizeApply = 13, kHookSwatch = 14,
    kHookNewFileToggles = 16, kHookCanvasOptions = 19,
};
// Icons of the resource file.
constexpr int kIconPicture = 29, kIconUnlocked = 31, kIconLocked = 32;
// The window's fixed colour 0 and line style 0.
constexpr int kFixedColor = 0, kSolidStyle = 0;
// The bracket that joins the two scale fields, window pixels from the lock's corner.
constexpr int kBracketWidth = 9, kBracketTop = 3, kBracketBottom = 23, kBracketBottomInner = 19;

// The icons are shared at file scope: lockHook owns the two lock icons and pictureHook owns the
// picture icon. Each is loaded on the first CREATE that finds it null, and is freed and reset to
// null on DESTROY. Until CREATE has run, the draw code sees null and skips the icon.
IconP pv__iconPicture = nullptr;
IconP pv__iconUnlocked = nullptr;
IconP pv__iconLocked = nullptr;

// Looks the item up by resource type and id and does nothing when the window has no such item.
// Otherwise it re-synchronises the item, so that a global changed by another hook shows in the
// window.
void synchItem(MSDialogP db, std::uint32_t type, int id) {
    if (DialogItem* item = mdlDialog_itemGetByTypeAndId(db, type, id, 0)) mdlDialog_itemSynch(db, item->itemIndex);
}

// While the scale is locked, an edit to either scale field is copied into the other, and the other
// field is synched. For example, typing 2.5 into item 1 sets ScaleY to 2.5 and redisplays item 2.
// While unlocked, the message is still marked understood but nothing changes.
void scaleHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_STATECHANGED) return;
    m->msgUnderstood = true;
    if (!s__globals.ScaleLocked) return;
    if (m->dialogItem->id == 1) {
        s__globals.ScaleY = s__globals.ScaleX;
        synchItem(m->db, rtype("dTxt"), 2);
    } else if (m->dialogItem->id == 2) {
        s__globals.ScaleX = s__globals.ScaleY;
        synchItem(m->db, rtype("dTxt"), 1);
    }
}

void fenceOptionsHook(DialogItemMessage* m) {
    // Handles ALLCREATED for the initial state, and STATECHANGED or SYNCHRONIZE whenever another
    // hook synchs this item.
    if (m->messageType != DITEM_MESSAGE_SYNCHRONIZE && m->messageType != DITEM_MESSAGE_STATECHANGED &&
        m->messageType != DITEM_MESSAGE_ALLCREATED)
        return;
    m->msgUnderstood = true;
    // Option 2 is enabled only for the fence area setting combined with mask method 1. Item -102
    // is enabled only while HybridMode is 1, which areaModeHook and maskOptionHook reset to 0.
    v_itemSetEnabled(m->db, rtype("oBtn"), 2, s__globals.ModifyMode == kAreaSettingFence && s__globals.MaskMethod == 1);
    v_itemSetEnabled(m->db, rtype("oBtn"), -102, s__globals.HybridMode == 1);
}

void lockHook(DialogItemMessage* m) {
    MSDialogP db = m->db;
    switch (m->messageType) {
    case DITEM_MESSAGE_CREATE:
        if (!pv__iconUnlocked) pv__iconUnlocked = mdlResource_iconLoad(0, kIconUnlocked);
        if (!pv__iconLocked) pv__iconLocked = mdlResource_iconLoad(0, kIconLocked);
        break;
    case DITEM_MESSAGE_DESTROY:
        mdlResource_iconFree(pv__iconUnlocked);
        mdlResource_iconFree(pv__iconLocked);
        pv__iconUnlocked = pv__iconLocked = nullptr;
        break;
    case DITEM_MESSAGE_DRAW: {
        BSIRect r{};
        mdlDialog_itemGetRect(db, m->dialogItem->itemIndex, &r);
        int w = 0, h = 0;
        if (pv__iconLocked) mdlIcon_getSize(pv__iconLocked, &w, &h);
        // Centres the icon in the item rectangle using the locked icon's size for both states. For
        // example, a rectangle from 10 to 30 with a 16-pixel icon gives x = 10 + (30 - 16 - 10) /
        // 2 = 12.
        int x = r.left + (r.right - w - r.left) / 2, y = r.top + (r.bottom - h - r.top) / 2;
        // Draws the bracket that joins the two scale fields. One 9-pixel stub runs leftward from
        // the top-left corner with a 3-pixel tick downward. A second stub sits 23 pixels lower,
        // with a tick rising to 19.
        mdlWindow_lineDraw(db, r.left, r.top, r.left - kBracketWidth, r.top, kFixedColor, kSolidStyle);
        mdlWindow_lineDraw(db, r.left, r.top, r.left, r.top + kBracketTop, kFixedColor, kSolidStyle);
        mdlWindow_lineDraw(db, r.left, r.top + kBracketBottom, r.left - kBracketWidth, r.top + kBracketBottom, kFixedColor,
                           kSolidStyle);
        mdlWindow_lineDraw(db, r.left, r.top + kBracketBottom, r.left, r.top + kBracketBottomInner, kFixedColor, kSolidStyle);
        IconP icon = s__globals.ScaleLocked ? pv__iconLocked : pv__iconUnlocked;
        if (icon) mdlWindow_iconDraw(db, icon, x, y, kFixedColor);
        break;
    }
    case DITEM_MESSAGE_BUTTON:
        // Only button state 2 toggles the lock; any other button state is still reported as
        // understood.
        if (m->buttonState != 2) break;
        s__globals.ScaleLocked = s__globals.ScaleLocked ? 0 : 1;
        // The redraw picks the icon that matches the new ScaleLocked value, so the lock's look
        // follows the global at once.
        mdlDialog_itemDraw(db, m->dialogItem->itemIndex);
        break;
    case DITEM_MESSAGE_SYNCHRONIZE:
        mdlDialog_itemDraw(db, m->dialogItem->itemIndex);
        break;
    // Unhandled messages return before msgUnderstood is set, so the dialog keeps its default
    // handling for them.
    default:
        return;
    }
    m->msgUnderstood = true;
}

void areaModeHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_STATECHANGED && m->messageType != DITEM_MESSAGE_ALLCREATED) return;
    m->msgUnderstood = true;
    MSDialogP db = m->db;
    // Only a real change of area mode restarts the area tool; ALLCREATED just applies the
    // HybridMode rule below.
    if (m->messageType == DITEM_MESSAGE_STATECHANGED) j_toolStartArea();
    // HybridMode is cleared before the synch, so option 2 redisplays the value after the reset.
    if (s__globals.ModifyMode != kAreaSettingFence) s__globals.HybridMode = 0;
    synchItem(db, rtype("oBtn"), 2);
}

void pictureHook(DialogItemMessage* m) {
    switch (m->messageType) {
    case DITEM_MESSAGE_CREATE:
        if (!pv__iconPicture) pv__iconPicture = mdlResource_iconLoad(0, kIconPicture);
        break;
    case DITEM_MESSAGE_DESTROY:
        mdlResource_iconFree(pv__iconPicture);
        pv__iconPicture = nullptr;
        break;
    case DITEM_MESSAGE_DRAW: {
        // With no icon loaded nothing is drawn, but the message still counts as understood because
        // this is a break, not a return.
        if (!pv__iconPicture) break;
        BSIRect r{};
        mdlDialog_itemGetRect(m->db, m->dialogItem->itemIndex, &r);
        int w = 0, h = 0;
        mdlIcon_getSize(pv__iconPicture, &w, &h);
        mdlWindow_iconDraw(m->db, pv__iconPicture, r.left + (r.right - w - r.left) / 2, r.top + (r.bottom - h - r.top) / 2,
                           kFixedColor);
        break;
    }
    default:
        return;
    }
    m->msgUnderstood = true;
}

void deskewAngleHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_TEXTEDITED && m->messageType != DITEM_MESSAGE_SYNCHRONIZE) return;
    m->msgUnderstood = true;
    if (m->messageType == DITEM_MESSAGE_TEXTEDITED) {
        WString text;
        mdlDialog_itemGetText(m->db, m->dialogItem->itemIndex, &text);
        // strtod yields 0 for text it cannot parse. For example, "abc" sets DeskewAngle to 0 and
        // disables the button, while "1.5" sets 1.5 and enables it.
        s__globals.DeskewAngle = std::strtod(narrowText(text.c_str()).c_str(), nullptr);
    }
    // SYNCHRONIZE leaves the angle alone and only re-evaluates the enable state from the current
    // global.
    v_itemSetEnabled(m->db, rtype("pBtn"), -3, s__globals.DeskewAngle != 0);
}

void maskOptionHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_STATECHANGED && m->messageType != DITEM_MESSAGE_ALLCREATED) return;
    m->msgUnderstood = true;
    // A mask method of 0 or below clears HybridMode, and the synch shows that on option 2.
    if (s__globals.MaskMethod <= 0) s__globals.HybridMode = 0;
    synchItem(m->db, rtype("oBtn"), 2);
    // Only a real change refreshes the window, because v_toolSettingsRefresh hides the canvas
    // colour items for the delete command when MaskMethod is 0.
    if (m->messageType == DITEM_MESSAGE_STATECHANGED) v_toolSettingsRefresh();
}

// A resize margin field: its item argument (1 to 4) names the margin.
void resizeMarginsHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_STATECHANGED) return;
    m->msgUnderstood = true;
    // reallyChanged skips state-change messages that leave the value as it was, so
    // v_resizeMarginChanged runs only for real edits.
    if (m->reallyChanged) v_resizeMarginChanged(m->itemArg);
}

void resizeApplyHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_SYNCHRONIZE && m->messageType != DITEM_MESSAGE_ALLCREATED) return;
    m->msgUnderstood = true;
    bool margins = false;
    // True when at least one margin is non-zero. For example, margins {0, 0, 5, 0} enable the
    // button while a raster is open, and all zeros disable it.
    for (std::int32_t v : s__globals.ResizeMargins) margins = margins || v != 0;
    v_itemSetEnabled(m->db, rtype("pBtn"), 1, ps__raster != nullptr && margins);
}

void swatchHook(DialogItemMessage* m) {
    MSDialogP db = m->db;
    if (m->messageType == DITEM_MESSAGE_DRAW) {
        BSIRect r{};
        mdlDialog_itemGetRect(db, m->dialogItem->itemIndex, &r);
        // The bevel is drawn first and the fill goes over the same rectangle, in the canvas
        // colour's red, green and blue.
        mdlDialog_rectDrawBeveled(db, &r, false);
        mdlWindow_rectFillByRGB(db, &r, s__globals.CanvasColor[0], s__globals.CanvasColor[1], s__globals.CanvasColor[2]);
    } else if (m->messageType == DITEM_MESSAGE_BUTTON) {
        // The swatch is redrawn only when j_chooseColor returns non-zero, which happens after it
        // has had CanvasColor passed to it.
        if (m->buttonState == 2 && j_chooseColor(s__globals.CanvasColor) != 0) mdlDialog_itemDraw(db, m->dialogItem->itemIndex);
    } else {
        return;
    }
    m->msgUnderstood = true;
}

void newFileTogglesHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_STATECHANGED) return;
    m->msgUnderstood = true;
    // Keeps CreateNewFile (toggle 2) and ResizeDestination (toggle 4) from both being on:
    // switching one on clears the other and synchs it. Switching either one off changes nothing
    // else.
    if (m->dialogItem->id == 2 && s__globals.CreateNewFile) {
        s__globals.ResizeDestination = 0;
        synchItem(m->db, rtype("tBtn"), 4);
    } else if (m->dialogItem->id == 4 && s__globals.ResizeDestination) {
        s__globals.CreateNewFile = 0;
        synchItem(m->db, rtype("tBtn"), 2);
    }
}

void canvasOptionsHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_STATECHANGED) return;
    m->msgUnderstood = true;
    v_toolSettingsRefresh();
}

// The entry count is taken with sizeof in v_toolSettingsHooksPublish, so a new entry needs only a
// line here.
const DialogHookInfo kToolSettingsHooks[] = {
    {kHookScale, scaleHook},           {kHookFenceOptions, fenceOptionsHook}, {kHookLock, lockHook},
    {kHookAreaMode, areaModeHook},     {kHookPicture, pictureHook},           {kHookDeskewAngle, deskewAngleHook},
    {kHookMaskOption, maskOptionHook}, {kHookResizeApply, resizeApplyHook},   {kHookSwatch, swatchHook},
    {kHookNewFileToggles, newFileTogglesHook}, {kHookCanvasOptions, canvasOptionsHook},
    {kHookResizeMargins, resizeMarginsHook},
};

}  // namespace

void v_toolSettingsHooksPublish() {
    mdlDialog_hookPublish(static_cast<int>(sizeof kToolSettingsHooks / sizeof kToolSettingsHooks[0]), kToolSettingsHooks);
}

// Decides the canvas colour items from the open raster. An RGB or RGBA raster shows the generic
// item gnrc 3 and hides the palette picker. A paletted raster whose palette can be read shows the
// picker, loaded with that palette. With no raster, or an unreadable palette, both items are
// hidden and option 11 is disabled.
void v_toolSettingsRefresh() {
    MSDialogP db = mdlDialog_getToolSettings();
    if (!db) return;
    // The items are shown only when CanvasAuto is 0. The delete command with mask method 0 both
    // hides them and disables option 11.
    bool show = s__globals.CanvasAuto == 0, enable = true;
    if (CurrentCommand == kCmdDelete && s__globals.MaskMethod == 0) show = enable = false;
    bool done = false;
    if (pv__raster) {
        MSRasterFileInfo info{};
        j_rasterFileInfo(&info, pv__raster);
        if (info.colorMode == RASTERCOLOR_RGB || info.colorMode == RASTERCOLOR_RGBA) {
            v_itemSetVisible(db, rtype("cPck"), 1, false);
            v_itemSetVisible(db, rtype("gnrc"), 3, show);
            v_itemSetEnabled(db, rtype("oBtn"), 11, enable);
            done = true;
        } else {
            // 256 entries of 3 bytes each; count enters as that capacity and is handed on
            // unchanged to the picker after the call.
            std::uint8_t palette[256 * 3];
            int count = 256;
            // A non-zero result leaves done false, so a palette that cannot be read falls through
            // to the hide-all branch below.
            if (mdlRaster_paletteGet(palette, &count, pv__raster) == 0) {
                v_itemSetVisible(db, rtype("gnrc"), 3, false);
                v_itemSetVisible(db, rtype("cPck"), 1, show);
                if (DialogItem* picker = mdlDialog_itemGetByTypeAndId(db, rtype("cPck"), 1, 0))
                    mdlDialog_colorPickerSetColorTable(db, picker->itemIndex, palette, count);
                v_itemSetEnabled(db, rtype("oBtn"), 11, enable);
                done = true;
            }
        }
    }
    if (!done) {
        v_itemSetVisible(db, rtype("cPck"), 1, false);
        v_itemSetVisible(db, rtype("gnrc"), 3, false);
        v_itemSetEnabled(db, rtype("oBtn"), 11, false);
    }
    // Showing or hiding items can change the window's height, so the height is adjusted before
    // every item is synched to the globals.
    mdlDialog_adjustPopDownHeight(db);
    mdlDialog_itemsSynch(db);
}
