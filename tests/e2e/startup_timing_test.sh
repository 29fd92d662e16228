#!/usr/bin/env bash
# Starts the program in a temporary folder with "/STARTUP_TIMING_LOG", waits
# for the start-up timing line in the exception log, ends it with SIGTERM and
# expects a clean exit after the shutdown stage ran.
set -euo pipefail
program="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work

# The working directory is MAIL/ beside the program, so the program runs from a copy.
e2e_place "$program" "$work/pellam"
mkdir -p "$work/MAIL"
export QT_QPA_PLATFORM=offscreen
# A run without a display answers the key token's PIN prompts from here (tests only).
export PELLAM_TOKEN_PIN=1234
unset SOFTHSM2_CONF

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!

log="$work/MAIL/ex_log.txt"
as_text() { e2e_log_text "$log"; }
e2e_wait_for_startup "$log"

# The log starts with the UTF-16LE byte-order mark.
[ "$(head -c 2 "$log" | od -An -tx1 | tr -d ' \n')" = "fffe" ] || { echo "no byte-order mark"; exit 1; }

# The main window's initialisation writes its steps' lines in their order.
init='fHelpControler DefaultMainFormController.Create MFCtl.SetupFrames LoadGraphics LFrame.Setup(vtMainForm) TVirtualMailFolder.InitFolders LoadIcons FillFolders CalcFolderFont InitPropCol VFrame.Setup VFrame.Clear VFrame.LoadHdrData FlyIcon Position ShowSmiley StatusBarIcons StatusBarElements FLogImages InitPropCol SetFolderTabs SetMsgListTabs CheckLanguages FillSubmitMenu RegisterPopup#1 RegisterPopup#2 RegisterPopup#3 ffFolders.PropertyCollection fFolders.MsgCtlPropertyCollection ThemeManager.Attach MailerForm.MFCtl.ApplyLayouts '
pattern=$(echo "$init" | tr ' ' '\n' | sed '/^$/d; s/[.()#]/\\&/g' | sort -u | paste -sd'|')
lines=$(as_text | grep -oE ":($pattern)$" | sed 's/^://' | tr '\n' ' ')
[ "$lines" = "$init" ] || { echo "the main window's lines: $lines"; exit 1; }

# The timing line comes once the window's first activation has set the last
# folder: a session ended by whoever waited for the line stores the settings
# of a complete start.
first=$(as_text | grep -oE ':(SetLastFolder|Startup time is [0-9]+)$' | head -1)
[ "$first" = ":SetLastFolder" ] || { echo "the timing line came before the first activation"; as_text | tail -20; exit 1; }

e2e_stop_program
# A first start's settings went to global.ini, beside the program.
[ -f "$work/global.ini" ] || { echo "the session end stored no settings"; exit 1; }

# The shutdown stage ran: its first step of the program's own start-up unit
# wrote its name to the timing log after the message loop ended.
as_text | grep ':FreePipeThread$' >/dev/null || { echo "the shutdown stage did not run"; as_text; exit 1; }
# Steps appear in stage order: a start-up step before the timing line, the
# shutdown steps after it (two carry the name FreePipeThread: the start-up
# threads' and the command pipe's).
order=$(as_text | grep -nE ':(CheckPellamCommandLineOptions|Startup time is [0-9]+|FreePipeThread)$' | cut -d: -f1 | tr '\n' ' ')
echo "order: $order"
set -- $order
[ "$#" -eq 4 ] && [ "$1" -lt "$2" ] && [ "$2" -lt "$3" ] && [ "$3" -lt "$4" ] || { echo "stages out of order"; as_text; exit 1; }
# The main window went before what its panes hold: the shutdown finds none
# of their objects left.
! as_text | grep 'Resource leak' || { echo "objects were left at the end"; exit 1; }
echo "ok"
