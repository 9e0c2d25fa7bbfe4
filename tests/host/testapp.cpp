// A small application for the host tests: loaded by `mdl load hosttestapp`,
// it registers key-ins, shows message boxes, reads configuration variables
// and runs a two-point block tool with dynamics, resets and a cleanup.
#include <host/mdl.h>

#include <cstdio>
#include <string>

namespace {

constexpr CommandNumber kCmdHello = 0x0201000000000000ULL;
constexpr CommandNumber kCmdAsk = 0x0202000000000000ULL;
constexpr CommandNumber kCmdBlock = 0x0203000000000000ULL;
constexpr CommandNumber kCmdCfg = 0x0204000000000000ULL;
constexpr CommandNumber kCmdVersion = 0x0205000000000000ULL;
constexpr CommandNumber kCmdUnload = 0x0206000000000000ULL;
constexpr CommandNumber kCmdFence = 0x0207000000000000ULL;
constexpr CommandNumber kUnloadTask = 0x7902000000000000ULL;

constexpr int kPromptFirst = 1, kPromptSecond = 2, kCommandBlock = 1;

DPoint3d g_anchor;
int g_points = 0;
TransDescrP g_outline = nullptr;

std::string utf8(WCharCP w) { return WString(w).GetUtf8(); }

void cleanup() {
    mdlOutput_printf(MSG_STATUS, "cleanup");
    if (g_outline) {
        mdlTransient_eraseDisplay(g_outline);
        mdlTransient_free(&g_outline, true);
    }
    g_points = 0;
}

void dynamics(const DPoint3d* p, int view, int) {
    mdlOutput_printf(MSG_STATUS, "cursor %g,%g view %d", p->x, p->y, view);
}

void blockReset();

void blockPoint(const DPoint3d* p, int view) {
    if (g_points == 0) {
        g_anchor = *p;
        g_points = 1;
        StateCallback::SetComplexDynamicsFunction(dynamics);
        mdlOutput_rscPrintf(MSG_PROMPT, 0, 1, kPromptSecond);
        return;
    }
    DPoint3d box[5] = {g_anchor, {p->x, g_anchor.y, 0}, *p, {g_anchor.x, p->y, 0}, g_anchor};
    MSElement* shape = new MSElement;
    mdlShape_create(shape, nullptr, box, 5, 0);
    std::uint32_t color = 3;
    mdlElement_setSymbology(shape, &color, nullptr, nullptr);
    g_outline = mdlTransient_addElement(g_outline, shape, 0xff, 0);
    delete shape;
    mdlOutput_printf(MSG_STATUS, "block %g,%g to %g,%g in view %d", g_anchor.x, g_anchor.y, p->x, p->y, view);
    g_points = 0;
    StateCallback::SetComplexDynamicsFunction(nullptr);
    mdlOutput_rscPrintf(MSG_PROMPT, 0, 1, kPromptFirst);
}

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

void cmdAsk(WCharCP unparsed) {
    WString text(unparsed);
    int answer = mdlDialog_openMessageBox(MSGBOX_YESNO, text.c_str(), MSGBOX_ICON_QUESTION);
    mdlOutput_printf(MSG_STATUS, "ask answered %d", answer);
}

void cmdBlock(WCharCP) {
    g_points = 0;
    mdlState_startPrimitive(blockPoint, blockReset, kCommandBlock, kPromptFirst);
    StateCallback::SetCommandCleanupFunction(cleanup);
}

void cmdCfg(WCharCP unparsed) {
    WString value;
    std::string name = utf8(unparsed);
    if (mdlSystem_getCfgVar(&value, unparsed) == 0)
        mdlOutput_printf(MSG_STATUS, "%s=%s", name.c_str(), value.GetUtf8().c_str());
    else
        mdlOutput_printf(MSG_STATUS, "%s undefined", name.c_str());
}

void cmdVersion(WCharCP) {
    VersionNumber v;
    mdlVersion_getVersionNumbers(&v, nullptr);
    mdlOutput_printf(MSG_STATUS, "host %02u.%02u", v.release, v.major);
}

void cmdUnload(WCharCP) { mdlDialog_cmdNumberQueue(false, kUnloadTask, mdlSystem_getCurrTaskID(), nullptr); }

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

bool onUnload(int reason) {
    mdlOutput_printf(MSG_STATUS, "unload reason %d", reason);
    return false;
}

void onDesign(WCharCP, int reason) { mdlOutput_printf(MSG_STATUS, "design event %d", reason); }

}  // namespace

extern "C" void MdlMain(int argc, WCharCP argv[]) {
    RscFileHandle rsc = 0;
    mdlResource_openFile(&rsc, nullptr, 0);
    mdlParse_loadCommandTable(0);
    static const MdlCommandNumber commands[] = {
        {cmdHello, kCmdHello}, {cmdAsk, kCmdAsk},       {cmdBlock, kCmdBlock}, {cmdCfg, kCmdCfg},
        {cmdVersion, kCmdVersion}, {cmdUnload, kCmdUnload}, {cmdFence, kCmdFence}, {nullptr, 0}};
    SystemCallback::SetUnloadProgramFunction(onUnload);
    SystemCallback::SetNewDesignFileFunction(onDesign);
    mdlSystem_registerCommandNumbers(commands);
    std::string context = argc > 1 ? utf8(argv[1]) : "";
    mdlOutput_printf(MSG_STATUS, "loaded with %d arguments%s%s", argc, context.empty() ? "" : ", context ",
                     context.c_str());
}
