/*
 * Numbers by which the templates, the string and the icon are looked up, and by which each control
 * is addressed in its dialog. Control ids need only differ within one dialog.
 */
#pragma once
// Identifiers of the program's resources and controls.

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_PACKING_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;

inline constexpr int IDC_SOURCE_FOLDER = 1000;
inline constexpr int IDC_BROWSE_SOURCE = 1001;
inline constexpr int IDC_SCAN = 1002;
inline constexpr int IDC_FILE_LIST = 1003;
inline constexpr int IDC_OUTPUT_FOLDER = 1004;
inline constexpr int IDC_TOTAL = 1005;
inline constexpr int IDC_TARGET = 1006;
inline constexpr int IDC_BROWSE_OUTPUT = 1007;
inline constexpr int IDC_UNIT = 1008;
inline constexpr int IDC_MEDIA = 1009;
inline constexpr int IDC_ADD_MEMO = 1011;
inline constexpr int IDC_MEMO_LIST = 1012;
inline constexpr int IDC_RUN_PACKAGING = 1013;
inline constexpr int IDC_OPERATION = 1014;
inline constexpr int IDC_DIFFERENCE = 1016;
inline constexpr int IDC_EXIT = 1017;
inline constexpr int IDC_CLEAR_CHECKS = 1018;
inline constexpr int IDC_ABOUT = 1019;
inline constexpr int IDC_CHECK_HIGHLIGHTED = 1022;
inline constexpr int IDC_CLEAR_MEMOS = 1023;
inline constexpr int IDC_FILL_BAR = 1024;
inline constexpr int IDC_AUTO_FILL = 1025;
inline constexpr int IDC_PLAN_DISCS = 1026;

// About dialog.
inline constexpr int IDC_OPEN_MANUAL = 1021;
// Shares 1022 with the main dialog's highlighted-check button; the two controls live in different
// dialogs.
inline constexpr int IDC_OPEN_DONATION_NOTE = 1022;

inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
