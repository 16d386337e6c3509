/* Requests a plug-in sends to the player's window (hwndParent): message
 * WM_USER, the request code in lParam, its argument in wParam. */
#ifndef TONEWELL_WA_IPC_H
#define TONEWELL_WA_IPC_H

#define IPC_GETVERSION 0
#define IPC_ISPLAYING 104        /* 1 playing, 3 paused, 0 otherwise */
#define IPC_GETOUTPUTTIME 105    /* wParam 0: position in ms (-1 when not playing); 1: length in s */
#define IPC_GETLISTLENGTH 124
#define IPC_GETLISTPOS 125
#define IPC_GETINFO 126          /* wParam 0: sample rate, 1: bit rate, 2: channels */
#define IPC_GETPLAYLISTTITLE 212 /* address of the title text */
#define IPC_GET_EMBEDIF 505      /* wParam 0: the embedWindowFunction; else embeds *wParam and answers the frame */
#define IPC_SETVISWND 611        /* wParam: the plug-in's window, or 0 when it is gone */

#endif
