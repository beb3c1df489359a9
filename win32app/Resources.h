#pragma once
// The numbers of the program's resources (tachyra.rc.in) and of the main
// window's controls, which the test of the window finds them by.
#define IDI_TACHYRA 1
#define IDR_BANNER_TOP 101
#define IDR_BANNER_BOTTOM 102
#define IDR_DISCUSS 103
#define IDR_SPLASH 104

#define IDC_BUTTON1 1001    // Start/Abort
#define IDC_BUTTON2 1002    // Compare/Info
#define IDC_SUBMIT 1003     // Submit, with its menu
#define IDC_SEARCH 1004     // the search box of the results page
#define IDC_PAGE1 1010      // TabSheet1, the log page
#define IDC_PAGE2 1011      // TabSheet2, the results page
#define IDC_MEMO1 1020      // the log view
#define IDC_STATUS 1021     // the line below the log (a link control)
#define IDC_RESULT 1022     // the last run's result, large
#define IDC_CAPTION 1023    // over the bottom banner's caption: the priority a run really had
#define IDC_OWNCHART 1030   // EmbeddedWB2: this machine's bar
#define IDC_TABLECHART 1031 // EmbeddedWB1: the table's bars
#define IDC_IMAGE3 1032     // the discussion picture
#define IDC_NOTICE 1033     // the notice about the table

#define IDM_SUBMIT_THIS_RUN 2001
#define IDM_SUBMIT_FILE 2002
