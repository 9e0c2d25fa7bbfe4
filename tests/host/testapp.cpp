// A small application for the host tests: loaded by `mdl load hosttestapp`,
// it registers key-ins, shows message boxes, reads configuration variables
// and runs a two-point block tool with dynamics, resets and a cleanup.
#include <host/mdl.h>
#include <win32/commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Paired one to one with the handlers in the command table in MdlMain, so each value must stay
// distinct for a key-in to reach a single handler.
constexpr CommandNumber kCmdHello = 0x0201000000000000ULL;
constexpr CommandNumber kCmdAsk = 0x0202000000000000ULL;
constexpr CommandNumber kCmdBlock = 0x0203000000000000ULL;
constexpr CommandNumber kCmdCfg = 0x0204000000000000ULL;
constexpr CommandNumber kCmdVersion = 0x0205000000000000ULL;
constexpr CommandNumber kCmdUnload = 0x0206000000000000ULL;
constexpr CommandNumber kCmdFence = 0x0207000000000000ULL;
constexpr CommandNumber kCmdShow = 0x0208000000000000ULL;
constexpr CommandNumber kCmdToolbox = 0x0209000000000000ULL;
constexpr CommandNumber kCmdMenu = 0x020A000000000000ULL;
constexpr CommandNumber kCmdSave = 0x020B000000000000ULL;
constexpr CommandNumber kCmdCopyFence = 0x020C000000000000ULL;
constexpr CommandNumber kCmdSelected = 0x020D000000000000ULL;
constexpr CommandNumber kCmdBrush = 0x020E000000000000ULL;
constexpr CommandNumber kCmdRelay = 0x020F000000000000ULL;
constexpr CommandNumber kCmdColor = 0x0210000000000000ULL;
constexpr CommandNumber kCmdPane = 0x0211000000000000ULL;
// Queued by cmdUnload and by toolboxHook when the user closes the toolbox, always with this task's
// ID as its argument.
constexpr CommandNumber kUnloadTask = 0x7902000000000000ULL;

// The block tool prompts with kPromptFirst while it waits for a first corner and with
// kPromptSecond while it waits for the opposite corner.
constexpr int kPromptFirst = 1, kPromptSecond = 2, kCommandBlock = 1;

// First corner of the block being drawn, meaningful only while g_points is 1.
DPoint3d g_anchor;
// Corners entered for the current block: 0 means waiting for the first corner, 1 means waiting for
// the second.
int g_points = 0;
// Transient set holding every finished block outline; each block adds to it, and only cleanup
// erases and frees it.
TransDescrP g_outline = nullptr;

// The published record: dialog items (key-in `set s__state.FIELD VALUE`) change it.
struct t_state {
    std::int32_t Count;
    double Scale;
    // Fixed 16-byte buffer printed with %s by cmdShow, so it needs a terminating zero within those
    // bytes.
    char Word[16];
    std::uint8_t Color[3];
};
// Published under the name s__state in MdlMain; these values show in cmdShow until something
// writes the record.
t_state s__state = {1, 1.0, "none", {0, 0, 0}};
// kToolbox is opened by cmdToolbox and refilled by cmdPane; kSaveDialog is both the dialog created
// and the message box style in cmdSave.
constexpr int kHookToolbox = 12, kToolbox = 2, kMenu = 111, kSaveDialog = 144002;
// Offset for fence copies, set from the accepting point before the fence is processed and read by
// shiftElement for each copy.
DPoint3d g_fenceShift;

std::string utf8(WCharCP w) { return WString(w).GetUtf8(); }

// Command cleanup registered by cmdBlock: it erases and frees every accumulated outline and clears
// the corner count, so the next block command starts empty.
void cleanup() {
    mdlOutput_printf(MSG_STATUS, "cleanup");
    if (g_outline) {
        mdlTransient_eraseDisplay(g_outline);
        mdlTransient_free(&g_outline, true);
    }
    g_points = 0;
}

// Complex dynamics callback, active only between the first and second corner; it reports the
// cursor on each motion.
void dynamics(const DPoint3d* p, int view, int) {
    mdlOutput_printf(MSG_STATUS, "cursor %g,%g view %d", p->x, p->y, view);
}

void blockReset();

// The first data point stores the anchor and turns on dynamics; the second closes a rectangle
// through both points, adds it to g_outline and goes back to waiting for a first corner.
void blockPoint(const DPoint3d* p, int view) {
    if (g_points == 0) {
        g_anchor = *p;
        g_points = 1;
        StateCallback::SetComplexDynamicsFunction(dynamics);
        mdlOutput_rscPrintf(MSG_PROMPT, 0, 1, kPromptSecond);
        return;
    }
    // Five vertices, the last repeating the first to close the shape; anchor 0,0 and point 4,3
    // give 0,0 / 4,0 / 4,3 / 0,3 / 0,0, with z 0 on the two derived corners.
    DPoint3d box[5] = {g_anchor, {p->x, g_anchor.y, 0}, *p, {g_anchor.x, p->y, 0}, g_anchor};
    MSElement* shape = new MSElement;
    mdlShape_create(shape, nullptr, box, 5, 0);
    std::uint32_t color = 3;
    mdlElement_setSymbology(shape, &color, nullptr, nullptr);
    // Keeping the returned set in g_outline lets earlier blocks stay displayed and lets cleanup
    // remove them all.
    g_outline = mdlTransient_addElement(g_outline, shape, 0xff, 0);
    delete shape;
    mdlOutput_printf(MSG_STATUS, "block %g,%g to %g,%g in view %d", g_anchor.x, g_anchor.y, p->x, p->y, view);
    // The tool stays active: the count, the dynamics and the prompt go back to the first-corner
    // state for the next block.
    g_points = 0;
    StateCallback::SetComplexDynamicsFunction(nullptr);
    mdlOutput_rscPrintf(MSG_PROMPT, 0, 1, kPromptFirst);
}

// With a corner pending, reset only forgets it and prompts again; with no corner pending it ends
// the block tool by starting the default command.
void blockReset() {
    if (g_points > 0) {
        g_points = 0;
        StateCallback::SetComplexDynamicsFunction(nullptr);
        mdlOutput_printf(MSG_STATUS, "corner forgotten");
        mdlOutput_rscPrintf(MSG_PROMPT, 0, 1, kPromptFirst);
        return;
    }
    mdlState_startDefaultCommand();
}

void cmdHello(WCharCP) {
    int answer = mdlDialog_openMessageBox(MSGBOX_OK, u"Hello from the test application.", MSGBOX_ICON_INFORMATION);
    mdlOutput_printf(MSG_STATUS, "hello answered %d", answer);
}

// The whole unparsed key-in text becomes the question, and the button code returned is printed.
void cmdAsk(WCharCP unparsed) {
    WString text(unparsed);
    int answer = mdlDialog_openMessageBox(MSGBOX_YESNO, text.c_str(), MSGBOX_ICON_QUESTION);
    mdlOutput_printf(MSG_STATUS, "ask answered %d", answer);
}

// Clears any corner left from an earlier run before the primitive starts, so the first data point
// is always taken as the anchor.
void cmdBlock(WCharCP) {
    g_points = 0;
    mdlState_startPrimitive(blockPoint, blockReset, kCommandBlock, kPromptFirst);
    StateCallback::SetCommandCleanupFunction(cleanup);
}

// Treats the key-in text as the variable name: a return of 0 prints name=value, and any other
// return prints undefined.
void cmdCfg(WCharCP unparsed) {
    WString value;
    std::string name = utf8(unparsed);
    if (mdlSystem_getCfgVar(&value, unparsed) == 0)
        mdlOutput_printf(MSG_STATUS, "%s=%s", name.c_str(), value.GetUtf8().c_str());
    else
        mdlOutput_printf(MSG_STATUS, "%s undefined", name.c_str());
}

// Release and major are printed as two-digit numbers, so release 10 and major 2 give host 10.02.
void cmdVersion(WCharCP) {
    VersionNumber v;
    mdlVersion_getVersionNumbers(&v, nullptr);
    mdlOutput_printf(MSG_STATUS, "host %02u.%02u", v.release, v.major);
}

// The unload goes through the command queue, with this task's ID, rather than being done inside
// the handler.
void cmdUnload(WCharCP) { mdlDialog_cmdNumberQueue(false, kUnloadTask, mdlSystem_getCurrTaskID(), nullptr); }

// A nonzero return from mdlFence_toElement means no fence; otherwise the fence is stroked at
// tolerance 1.0, and the point array and the descriptor are both freed here.
void cmdFence(WCharCP) {
    MSElementDescr* fence = nullptr;
    if (mdlFence_toElement(&fence) != 0) {
        mdlOutput_printf(MSG_ERROR, "no fence");
        return;
    }
    DPoint3d* pts = nullptr;
    int n = 0;
    mdlElmdscr_stroke(&pts, &n, fence, 1.0);
    mdlOutput_printf(MSG_STATUS, "fence of %d points in view %d", n, tcb->fenceView);
    dlmSystem_mdlFree(pts);
    mdlElmdscr_freeAll(&fence);
}

// Unload callback that reports the reason and gives the host false for every reason.
bool onUnload(int reason) {
    mdlOutput_printf(MSG_STATUS, "unload reason %d", reason);
    return false;
}

void onDesign(WCharCP, int reason) { mdlOutput_printf(MSG_STATUS, "design event %d", reason); }

// Only action-button and destroy messages are marked understood; a cancel action sets abandon, and
// a destroy closed by the user queues this task's unload.
void toolboxHook(DialogMessage* m) {
    m->msgUnderstood = false;
    if (m->messageType == DIALOG_MESSAGE_ACTIONBUTTON) {
        m->msgUnderstood = true;
        m->u.actionButton.abandon = m->u.actionButton.actionType == ACTIONBUTTON_CANCEL;
        mdlOutput_printf(MSG_STATUS, "toolbox action %d%s", m->u.actionButton.actionType,
                         m->u.actionButton.abandon ? ", stays open" : "");
        return;
    }
    if (m->messageType != DIALOG_MESSAGE_DESTROY) return;
    m->msgUnderstood = true;
    mdlOutput_printf(MSG_STATUS, "toolbox destroyed, reason %d", m->u.destroy.closeReason);
    if (m->u.destroy.closeReason == DIALOG_CLOSE_BYUSER)
        mdlDialog_cmdNumberQueue(false, kUnloadTask, mdlSystem_getCurrTaskID(), nullptr);
}

// Create, destroy and state-changed messages are understood; on a state change it prints the
// host's reallyChanged flag with the current s__state.Scale.
void scaleHook(DialogItemMessage* m) {
    m->msgUnderstood = true;
    switch (m->messageType) {
    case DITEM_MESSAGE_CREATE: mdlOutput_printf(MSG_STATUS, "scale item created"); break;
    case DITEM_MESSAGE_DESTROY: mdlOutput_printf(MSG_STATUS, "scale item destroyed"); break;
    case DITEM_MESSAGE_STATECHANGED:
        mdlOutput_printf(MSG_STATUS, "scale committed, changed %d, now %g", m->reallyChanged, s__state.Scale);
        break;
    default: m->msgUnderstood = false;
    }
}

// Only button messages are understood, and only button state 2 acts: it calls itemHide with false
// on option button 11 when that exists, then disables this item.
void swatchHook(DialogItemMessage* m) {
    m->msgUnderstood = m->messageType == DITEM_MESSAGE_BUTTON;
    if (m->messageType != DITEM_MESSAGE_BUTTON || m->buttonState != 2) return;
    DialogItem* option = mdlDialog_itemGetByTypeAndId(m->db, rtype("oBtn"), 11, 0);
    if (option) mdlDialog_itemHide(m->db, option->itemIndex, false);
    mdlDialog_itemSetEnabledState(m->db, m->dialogItem->itemIndex, false, true);
}

// Only text-edited messages are understood; the item's current text is read back and printed with
// the hook's item argument.
void angleHook(DialogItemMessage* m) {
    m->msgUnderstood = m->messageType == DITEM_MESSAGE_TEXTEDITED;
    if (!m->msgUnderstood) return;
    WString text;
    mdlDialog_itemGetText(m->db, m->dialogItem->itemIndex, &text);
    mdlOutput_printf(MSG_STATUS, "angle text %s, argument %d", text.GetUtf8().c_str(), m->itemArg);
}

void cmdShow(WCharCP) {
    mdlOutput_printf(MSG_STATUS, "Count=%d Scale=%g Word=%s Color=%d,%d,%d", s__state.Count, s__state.Scale,
                     s__state.Word, s__state.Color[0], s__state.Color[1], s__state.Color[2]);
}

// Needs an open tool settings dialog: it synchronises its items, then gives scale item 0 a maximum
// of 250 and the label 250, passing no minimum.
void cmdBrush(WCharCP) {
    MSDialogP ts = mdlDialog_getToolSettings();
    if (!ts) {
        mdlOutput_printf(MSG_STATUS, "no tool settings");
        return;
    }
    double maximum = 250;
    mdlDialog_itemsSynch(ts);
    mdlDialog_scaleSetInfo(ts, 0, nullptr, &maximum, u"250");
}

// Hands the rest of the key-in back to the host, then shows an OK box.
void cmdRelay(WCharCP unparsed) {
    mdlInput_sendCommand(unparsed, nullptr);
    mdlDialog_openMessageBox(MSGBOX_OK, u"Relayed.", MSGBOX_ICON_INFORMATION);
}

// The Windows colour chooser, which the host answers.
void cmdColor(WCharCP) {
    // Static so custom colours from one call are offered in the next; the chooser expects an array
    // of 16 entries.
    static COLORREF custom[16] = {};
    CHOOSECOLORA cc{};
    cc.lStructSize = sizeof cc;
    // COLORREF keeps red in the lowest byte, so this starts the chooser, through CC_RGBINIT, at
    // red 10, green 20, blue 30.
    cc.rgbResult = 10 | 20 << 8 | 30 << 16;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    // A nonzero return means the user confirmed; the result is split back into its red, green and
    // blue bytes.
    if (ChooseColorA(&cc))
        mdlOutput_printf(MSG_STATUS, "colour %u,%u,%u", static_cast<unsigned>(cc.rgbResult & 0xff),
                         static_cast<unsigned>((cc.rgbResult >> 8) & 0xff), static_cast<unsigned>((cc.rgbResult >> 16) & 0xff));
    else
        mdlOutput_printf(MSG_STATUS, "colour cancelled");
}

// Swaps the tool box's items for the item list named by the key-in.
void cmdPane(WCharCP unparsed) {
    MSDialogP tb = mdlDialog_find(kToolbox, 0);
    // Parsed with atoi, so text that is not a number selects list 0; the current items are freed
    // before the list is looked up.
    int list = std::atoi(utf8(unparsed).c_str());
    mdlDialog_itemsFree(tb, 0, -1);
    void* items = mdlResource_load(0, rtype("dilt"), list);
    if (!items) {
        mdlOutput_printf(MSG_STATUS, "no item list %d", list);
        return;
    }
    mdlDialog_itemsLoad(tb, items);
    mdlResource_free(items);
    // Reports the index of toggle button 2 in the new list, or -1 when the list has none.
    DialogItem* toggle = mdlDialog_itemGetByTypeAndId(tb, rtype("tBtn"), 2, 0);
    mdlOutput_printf(MSG_STATUS, "pane %d loaded, toggle at %d", list, toggle ? toggle->itemIndex : -1);
}

// Opens and retitles the toolbox, disables child 1, then prints the enabled state of children 0, 1
// and 2 side by side with %d.
void cmdToolbox(WCharCP) {
    mdlDialog_open(0, kToolbox);
    MSDialogP tb = mdlDialog_find(kToolbox, 0);
    mdlWindow_titleSet(tb, u"Test tools - ready");
    mdlDialog_toolBoxChildSetEnabledByIndex(tb, 1, false);
    mdlOutput_printf(MSG_STATUS, "toolbox children %d%d%d", mdlDialog_toolBoxChildIsEnabled(tb, 0),
                     mdlDialog_toolBoxChildIsEnabled(tb, 1), mdlDialog_toolBoxChildIsEnabled(tb, 2));
}

// The item ID comes from atoi of the key-in; success needs the item found in pulldown kMenu and
// the enable call returning 0.
void cmdMenu(WCharCP unparsed) {
    int id = std::atoi(utf8(unparsed).c_str());
    MSMenuBarP bar = mdlDialog_menuBarGetCmdWinP();
    MSMenuP menu = mdlDialog_menuBarFindMenu(bar, RTYPE_PulldownMenu, kMenu);
    MSMenuItemP item = mdlDialog_menuBarFindItem(bar, menu, id);
    if (item && mdlDialog_textPDMItemSetEnabled(item, false) == 0)
        mdlOutput_printf(MSG_STATUS, "menu item %d disabled", id);
    else
        mdlOutput_printf(MSG_STATUS, "menu item %d not found", id);
    // ID 0 also deletes the whole menu twice and prints both return codes, showing what a second
    // delete of the same menu gives.
    if (id == 0) {
        int rc = mdlDialog_menuBarDeleteMenu(bar, menu);
        int again = mdlDialog_menuBarDeleteMenu(bar, menu);
        mdlOutput_printf(MSG_STATUS, "menu removed %d, again %d", rc, again);
    }
}

void cmdSave(WCharCP unparsed) {
    MSDialogP db = mdlDialog_create(RTYPE_DialogBox, kSaveDialog);
    // Item -4 is enabled only when the key-in text is exactly cancel.
    mdlDialog_itemSetEnabledByTypeAndId(db, -4, utf8(unparsed) == "cancel");
    int answer = mdlDialog_openMessageBox(kSaveDialog, u"Your settings have changed.", MSGBOX_ICON_QUESTION);
    mdlOutput_printf(MSG_STATUS, "save answered %d", answer);
}

// Modify callback that moves each copy by g_fenceShift and returns MODIFY_STATUS_REPLACE for it.
int shiftElement(MSElement* el, void*, DgnModelRefP, ElementFilePos) {
    mdlElement_offset(el, &g_fenceShift);
    return MODIFY_STATUS_REPLACE;
}

// Ignores its element arguments: the position comes from mdlElement_getFilePos, and that element
// is copied through shiftElement, so every copy is offset by the accepted point.
int fenceContent(MSElement*, DgnModelRefP, ElementFilePos) {
    DgnModelRefP model = nullptr;
    ElementFilePos pos = mdlElement_getFilePos(1, &model);
    mdlModify_elementSingle(model, pos, 1, MODIFY_COPY, shiftElement, nullptr, 0);
    mdlOutput_printf(MSG_STATUS, "copied element %d", static_cast<int>(pos));
    return 0;
}

// The offset is stored before the fence is processed so shiftElement sees it, and all copies form
// one undo group before the default command resumes.
void copyFencePoint(const DPoint3d* p, int) {
    g_fenceShift = *p;
    mdlUndo_startGroup();
    mdlFence_process(p);
    mdlUndo_endGroup();
    mdlState_startDefaultCommand();
}

void cmdCopyFence(WCharCP) {
    // fenceContent runs for the fence's elements, copyFencePoint handles the accepting point, and
    // a reset starts the default command.
    mdlState_startFenceCommand(fenceContent, nullptr, copyFencePoint, mdlState_startDefaultCommand, 0, 0, 1);
}

// Prints the file position of each selected element and whether selection is active, frees both
// returned arrays, then clears the selection set.
void cmdSelected(WCharCP) {
    ElementFilePos* pos = nullptr;
    DgnModelRefP* models = nullptr;
    int n = 0;
    mdlSelect_returnPositions(&pos, &models, &n);
    std::string list;
    for (int i = 0; i < n; ++i) list += " " + std::to_string(pos[i]);
    mdlOutput_printf(MSG_STATUS, "selected%s, active %d", list.c_str(), mdlSelect_isActive());
    dlmSystem_mdlFree(pos);
    dlmSystem_mdlFree(models);
    mdlSelect_freeAll();
}

}  // namespace

// Opens the program's resources, loads its command table, publishes hooks and the state record,
// sets callbacks and registers the handlers; key-ins reach the functions above only through these
// registrations.
extern "C" void MdlMain(int argc, WCharCP argv[]) {
    RscFileHandle rsc = 0;
    mdlResource_openFile(&rsc, nullptr, 0);
    mdlParse_loadCommandTable(0);
    // A null entry ends the table.
    static const MdlCommandNumber commands[] = {
        {cmdHello, kCmdHello}, {cmdAsk, kCmdAsk},       {cmdBlock, kCmdBlock}, {cmdCfg, kCmdCfg},
        {cmdVersion, kCmdVersion}, {cmdUnload, kCmdUnload}, {cmdFence, kCmdFence}, {cmdShow, kCmdShow},
        {cmdToolbox, kCmdToolbox}, {cmdMenu, kCmdMenu}, {cmdSave, kCmdSave}, {cmdCopyFence, kCmdCopyFence},
        {cmdSelected, kCmdSelected}, {cmdBrush, kCmdBrush}, {cmdRelay, kCmdRelay}, {cmdColor, kCmdColor}, {cmdPane, kCmdPane}, {nullptr, 0}};
    static const DialogHookInfo hooks[] = {
        {kHookToolbox, toolboxHook}, {20, scaleHook}, {21, swatchHook}, {22, angleHook}};
    // The count 4 must equal the number of entries in hooks.
    mdlDialog_hookPublish(4, hooks);
    SymbolSetP set = mdlCExpression_initializeSet(4, 0, 0);
    // Publishes s__state as type t_state so dialog items and set key-ins can reach its fields by
    // name.
    mdlDialog_publishComplexVariable(set, "t_state", "s__state", &s__state);
    SystemCallback::SetUnloadProgramFunction(onUnload);
    SystemCallback::SetNewDesignFileFunction(onDesign);
    mdlSystem_registerCommandNumbers(commands);
    // The first argument after the program's own, if any, is echoed as the context.
    std::string context = argc > 1 ? utf8(argv[1]) : "";
    mdlOutput_printf(MSG_STATUS, "loaded with %d arguments%s%s", argc, context.empty() ? "" : ", context ",
                     context.c_str());
}
