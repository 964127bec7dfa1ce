/*
 * Named numbers of entries in two sections of the language files, used in place of bare numbers
 * when texts are looked up.
 */
#pragma once
// Numbers of the compilation's texts in the language files.

namespace velmarond::app {

// Section [11], the message log.
inline constexpr int TextFileTooLong = 1;
inline constexpr int TextFileRenamed = 2;
inline constexpr int TextFolderTooLong = 3;
inline constexpr int TextFolderRenamed = 4;
// Each value must equal the entry's number in section [11] of the language files, so the gap after
// 4 stays as it is.
inline constexpr int TextFileOver4GiB = 113;
inline constexpr int TextNameTaken = 114;
inline constexpr int TextNameMadeUnique = 115;
inline constexpr int TextSpecialFileSkipped = 116;
inline constexpr int TextLinkCycleSkipped = 117;
inline constexpr int TextCannotRead = 118;
inline constexpr int TextTotalNodes = 119;
inline constexpr int TextTotalSize = 120;
inline constexpr int TextTotalAudio = 121;
inline constexpr int TextMoveNameTaken = 122;
inline constexpr int TextProjectNotSaved = 123;
inline constexpr int TextProjectDamaged = 124;
inline constexpr int TextProjectUnreadable = 125;

// Section [1], dialog messages.
inline constexpr int TextInvalidName = 0;
inline constexpr int TextNameExists = 1;
inline constexpr int TextFolderNameCaption = 3;
inline constexpr int TextFolderNamePrompt = 4;
inline constexpr int TextOpenProject = 7;
inline constexpr int TextSaveProject = 8;
inline constexpr int TextProjectFilter = 9;
inline constexpr int TextProjectSaveFailed = 10;

}  // namespace velmarond::app
