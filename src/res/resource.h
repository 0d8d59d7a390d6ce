/*
 * Gives the numbers by which the resource tables, their lookups and the script writer refer to the
 * same dialogs, menu, string, icon, bitmap, controls and commands.
 */
#pragma once

// Resource, control and command ids.
namespace vantrel::res {

// These numbers also reach the generated script and its file names: 132 becomes bitmap132.bmp.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_BOOTLOADER_DIALOG = 102;
constexpr int IDR_MENU = 129;
constexpr int IDR_MAINFRAME = 131;
constexpr int IDB_LOGO = 132;

// Control ids must differ within a dialog, since a control is found by its number.
constexpr int IDC_PORT_LABEL = 1000;
constexpr int IDC_PORT_LIST = 1001;
constexpr int IDC_START = 1002;
constexpr int IDC_PROGRESS = 1003;
constexpr int IDC_FILE_LABEL = 1004;
constexpr int IDC_CURRENT_FILE = 1005;
constexpr int IDC_SIZE_LABEL = 1006;
constexpr int IDC_FILE_SIZE = 1007;
constexpr int IDC_LOGO = 1008;
constexpr int IDC_PRODUCT_NAME = 1009;
constexpr int IDC_VERSION = 1010;
constexpr int IDC_COPYRIGHT = 1011;
constexpr int IDC_TRADEMARK = 1012;
constexpr int IDC_DESCRIPTION = 1013;
constexpr int IDC_FILE_COUNTER = 1014;
constexpr int IDC_STATUS = 1015;
constexpr int IDC_TIME_LABEL = 1016;
constexpr int IDC_REMAINING_TIME = 1017;

constexpr unsigned ID_FILE_EXIT = 32771;
constexpr unsigned ID_HELP_ABOUT = 32772;
// System-menu command of the About entry.
constexpr unsigned IDM_ABOUTBOX = 0x0010;

}  // namespace vantrel::res
