// System services of the host: the application entry and its callbacks,
// command numbers and key-ins, configuration variables, the resource file and
// its string lists, message boxes and file dialogs, output fields and the
// message center, version numbers, files, models and undo groups.
#pragma once

#include <host/basetypes.h>

// ---------------------------------------------------------------- entry point

// Every application exports this entry. argv[0] is the program path of the
// application as the host found it; argv[1], when present, the load context
// ("MS_DGNAPPS" when the design file loads it).
extern "C" void MdlMain(int argc, WCharCP argv[]);

// ------------------------------------------------------------------- commands

// Command handler: receives the rest of the key-in after the command words
// (empty text when there is none).
typedef void (*CmdHandler)(WCharCP unparsed);

// One entry of a command number table; the table ends with {nullptr, 0}.
struct MdlCommandNumber {
    CmdHandler cmdHandler;
    CommandNumber cmdNumber;
};

// Registers the calling application's handlers for its command numbers.
// Returns 0, or MDLERR_BADARG for a null table.
extern "C" int mdlSystem_registerCommandNumbers(const MdlCommandNumber* table);

// The calling application's task identifier (its name, upper case).
extern "C" WCharCP mdlSystem_getCurrTaskID();

// Reads a configuration variable into *value. Returns 0 when it is defined,
// MDLERR_NOMORE when not (value then empty).
extern "C" int mdlSystem_getCfgVar(WString* value, WCharCP cfgVarName);

// Defines (or with null value removes) a configuration variable for the session.
extern "C" int mdlSystem_defineCfgVar(WCharCP cfgVarName, WCharCP value);

// Queues a command number for a task; the host runs it after the current
// command returns. The host's own number 0x7902000000000000 unloads the task.
// `unparsed` may be null. Returns 0.
extern "C" int mdlDialog_cmdNumberQueue(bool immediate, CommandNumber cmdNumber, WCharCP taskId,
                                       WCharCP unparsed);

// Hands a key-in to the host as if typed; it runs after the current command
// returns. Returns 0.
extern "C" int mdlInput_sendCommand(WCharCP keyin, WCharCP taskId);

// Host callbacks. The unload function returns true to stay loaded; `reason`
// is above 0 when the user asked for the unload (it may be refused) and 0 or
// below when the host unloads on its own (at exit).
typedef bool (*UnloadProgramFunc)(int reason);
// Design file events: reason 0 the current design file closes, 1 a design
// file has been opened completely.
typedef void (*NewDesignFileFunc)(WCharCP fileName, int reason);

enum UnloadProgramReason : int { UNLOAD_EXIT = -1, UNLOAD_ASKED = 1 };
enum NewDesignFileReason : int { NEWDESIGN_CLOSING = 0, NEWDESIGN_OPENED = 1 };

struct SystemCallback {
    static UnloadProgramFunc SetUnloadProgramFunction(UnloadProgramFunc f);
    static NewDesignFileFunc SetNewDesignFileFunction(NewDesignFileFunc f);
};

// ------------------------------------------------------------------ resources

// Opens a resource file. A null or empty name opens the calling application's
// own resource file ("<name>.rsc.json" beside its library, or in the folder
// "resources" there). mode 0 is read-only. Returns 0 with the handle set, or
// MDLERR_NOSUCHFILE / MDLERR_READFAILED.
extern "C" int mdlResource_openFile(RscFileHandle* handle, WCharCP fileName, int mode);
extern "C" int mdlResource_closeFile(RscFileHandle handle);
// Loads resource `id` of a four-character type (0: the caller's own file). The
// host knows item lists 'dilt' (the resource file's "itemLists"). Null when
// absent; release it with mdlResource_free.
extern "C" void* mdlResource_load(RscFileHandle handle, std::uint32_t type, int id);
extern "C" void mdlResource_free(void* resource);

// Loads the command table (key-in words to command numbers) of a resource file;
// 0 takes the calling application's own file. Returns a non-null token on success.
extern "C" void* mdlParse_loadCommandTable(RscFileHandle handle);

// A string list: members of wide text with 64-bit info fields.
typedef std::int64_t InfoField;
struct StringList;

// Loads string list `id` of a resource file (0: the caller's own); null when absent.
extern "C" StringList* mdlStringList_loadResource(RscFileHandle handle, int id);
extern "C" StringList* mdlStringList_create(long numStrings, long infoFieldsPerString);
extern "C" void mdlStringList_destroy(StringList* list);
extern "C" long mdlStringList_size(const StringList* list);
extern "C" long mdlStringList_infoFieldsPerString(const StringList* list);
// Member `index`: *string and *infoFields (either may be null) point into the list.
extern "C" int mdlStringList_getMember(WCharCP* string, InfoField** infoFields,
                                      const StringList* list, long index);
// Inserts `count` empty members before `position` (-1 appends); *index gets the first.
extern "C" int mdlStringList_insertMember(long* index, StringList* list, long position, long count);
extern "C" int mdlStringList_setString(StringList* list, long index, WCharCP string);
extern "C" int mdlStringList_setInfoField(StringList* list, long index, int field, InfoField value);

// Message dialog answers and icons.
enum ActionButton : int { ACTIONBUTTON_OK = 3, ACTIONBUTTON_CANCEL = 4, ACTIONBUTTON_YES = 6,
                          ACTIONBUTTON_NO = 7 };
enum MessageBoxIcon : int { MSGBOX_ICON_INFORMATION = 1, MSGBOX_ICON_QUESTION = 2,
                            MSGBOX_ICON_WARNING = 3, MSGBOX_ICON_CRITICAL = 4 };
// Host message box kinds.
enum MessageBoxKind : int { MSGBOX_OK = -97, MSGBOX_YESNO = -121, MSGBOX_YESNOCANCEL = -113,
                            MSGBOX_OKCANCEL = -13 };

// Shows a message box and returns the button the user chose. dialogId is a
// host kind above or a message dialog of the caller's resource file (its
// buttons and default come from there). The text is shown exactly.
extern "C" int mdlDialog_openMessageBox(int dialogId, WCharCP message, int icon);

// File dialogs: return 0 with *fileName set when the user chose a file, 1 when
// cancelled. `defaultName`, `filter` ("*.tif"), `defaultDir` and `title` may be null.
extern "C" int mdlDialog_fileOpen(WString* fileName, WCharCP defaultName, WCharCP filter,
                                 WCharCP defaultDir, WCharCP title);
extern "C" int mdlDialog_fileCreate(WString* fileName, WCharCP defaultName, WCharCP filter,
                                   WCharCP defaultDir, WCharCP title);

// -------------------------------------------------------------------- output

enum OutputField : int { MSG_MESSAGE = 0, MSG_ERROR = 1, MSG_PROMPT = 2, MSG_STATUS = 3,
                         MSG_COMMAND = 4 };
// Prints formatted narrow-format text (printf rules, %ls not supported) in a field.
extern "C" int mdlOutput_printf(int field, const char* format, ...);
// Prints member `messageIndex` of message list `listId` of a resource file
// (0: the caller's own), formatted with the arguments, in a field.
extern "C" int mdlOutput_rscPrintf(int field, RscFileHandle handle, int listId, int messageIndex,
                                  ...);
// Message center priorities.
enum OutputMessagePriority : int { OUTPUTMESSAGE_ERROR = 10, OUTPUTMESSAGE_WARNING = 11,
                                   OUTPUTMESSAGE_INFO = 12 };
// Message center entry; priority an OutputMessagePriority (10 an error, 11 a
// warning, 12 information).
extern "C" int mdlOutput_messageCenter(int priority, WCharCP brief, WCharCP detail, bool openAlert);

// ------------------------------------------------------------------- version

struct VersionNumber {
    std::uint16_t release, major, minor, subMinor;
};
// The host's version (release, major, ...) and the programming interface's.
extern "C" void mdlVersion_getVersionNumbers(VersionNumber* hostVersion, VersionNumber* apiVersion);

// --------------------------------------------------------------------- files
// File names may use '/' or '\' as separators.

// Finds a file: as given, then along the folders of configuration variable
// `envVar` (';' separated; may be null), trying `defaultExt` (".hlp") when the
// name has none. Returns 0 with *expanded set, or MDLERR_NOSUCHFILE.
extern "C" int mdlFile_find(WString* expanded, WCharCP fileName, WCharCP envVar, WCharCP defaultExt);
// Copies a file; the destination is replaced atomically. Returns 0 or a status.
extern "C" int mdlFile_copy(WCharCP destination, WCharCP source);
// Creates an empty file. Returns 0 or a status.
extern "C" int mdlFile_create(WString* created, WCharCP fileName, WCharCP envVar, WCharCP defaultExt);
// Splits a name into device ("C:" on drive paths, else empty), directory (with
// its trailing separator), base name and extension (no dot). Any output may be null.
extern "C" int mdlFile_parseName(WCharCP fileName, WString* device, WString* directory,
                                WString* name, WString* extension);
// Joins the parts (any may be null or empty).
extern "C" int mdlFile_buildName(WString* fileName, WCharCP device, WCharCP directory,
                                WCharCP name, WCharCP extension);
// Shortens a name to at most maxChars characters with "..." in the middle.
extern "C" int mdlFile_abbreviateName(WString* abbreviated, WCharCP fileName, int maxChars);
// Lists the files (or folders with FILELIST_DIRECTORIES) matching a wild card
// ("dir/*.tif"); the caller destroys the list.
enum FileListAttr : int { FILELIST_FILES = 1, FILELIST_DIRECTORIES = 2 };
extern "C" int mdlFileList_get(StringList** list, WCharCP pattern, int attributes);

// -------------------------------------------------------------------- models

extern "C" DgnModelRefP mdlModelRef_getActive();
extern "C" bool mdlModelRef_isReadOnly(DgnModelRefP model);
extern "C" bool mdlModelRef_isActiveModel(DgnModelRefP model);
// The full name of the design file that holds the model (null: the active model).
// Returns 0, or MDLERR_NODESIGN when no design file is open.
extern "C" int mdlModelRef_getFileName(DgnModelRefP model, WString* fileName);

// ---------------------------------------------------------------------- undo

// Opens an undo group; every change the host makes until the end is one undo
// step. Groups do not nest: a second start continues the open group.
extern "C" void mdlUndo_startGroup();
// Ends the open group. Returns 0, or MDLERR_BADARG when none was open.
extern "C" int mdlUndo_endGroup();
// Takes the last `count` undo steps back. Returns 0 or MDLERR_NOMORE.
extern "C" int mdlUndo_undoActions(int count);
