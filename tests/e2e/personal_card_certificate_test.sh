#!/usr/bin/env bash
# Generating the user's own certificate from the account's card, on a
# virtual display: a working folder with one POP3 account, "Work"; its
# "Account Properties" window's "Edit personal Certificates" opens the
# contact editor on the account's card at its Certificates page, whose
# Generate names the certificate in "Select X.509 Name Attributes"; OK there
# makes the key, the new certificate store of the account asks for its
# password, and the certificate is listed. "Token Editor" then opens the
# editor of the program's key token (the SoftHSM2 token of the working
# directory, after its PIN is typed), which lists the token's keys; its
# button puts the certificate's key on the token. OK in the editor and in the
# properties window keeps it: read back from the account's store, the
# account holds one certificate with its key, its subject holding the
# account's address, which openssl verifies as its own root for signing mail,
# and which refers to the token; the token holds a private key under the
# certificate's key identifier (pkcs11-tool). Pictures of the main window,
# the properties window, the Certificates page before and after, the name
# dialog, the password and PIN prompts and the token editor before and after
# putting the key are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

# A session bus of the test's own, on which the accessibility bus starts.
e2e_private_atspi_bus "$@"
e2e_need_tools Xvfb xdotool xwininfo python3 openssl pkcs11-tool
e2e_make_work
e2e_mail_work
e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
(cd "$work" && ./read_inbox --settings Work) >"$work/settings.txt" || fail "the account cannot be read"
address="$(sed -n 's/^ReceiveUser=//p' "$work/settings.txt")@example.test"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
e2e_close_tip 80
e2e_screenshot main_window "$main_window"

atspi() { /usr/bin/python3 "$here/walk_atspi.py" "$@"; }
# A click that opens a window, which is given a moment to draw.
click_for_window() { # TITLE NAME WHAT
  e2e_click_for_window "$@"
  sleep 0.5
}

e2e_open_account_properties "$main_window" Work
click_for_window "Account Properties - Work" "Edit personal Certificates" \
  "Edit personal Certificates opened no editor"
editor="$new_window"
# The window manager's title ends with the program's name, AT-SPI's does not.
editor_title=$(xdotool getwindowname "$editor")
editor_title="${editor_title% — Pellam}"
e2e_screenshot certificates_page "$editor"

click_for_window "$editor_title" "Generate..." "Generate opened no name dialog"
names="$new_window"
[[ "$(xdotool getwindowname "$names")" == "Select X.509 Name Attributes"* ]] ||
  fail "Generate opened \"$(xdotool getwindowname "$names")\""
e2e_screenshot name_dialog "$names"
# OK takes the name as it is offered; the key is made and the account's new
# certificate store asks for its password.
E2E_WAIT_TRIES=600 e2e_press_for_window "$names" alt+o "no password was asked for the account's certificates"
prompt="$new_window"
sleep 0.3
e2e_screenshot store_password "$prompt"
e2e_type_into "$prompt" "st0re-pass"
xdotool key Return
prompt_gone() { ! xwininfo -id "$prompt" 2>/dev/null | grep -q IsViewable; }
e2e_wait_until "the password prompt stayed" prompt_gone
sleep 1
e2e_screenshot certificates_generated "$editor"

# The token's keys are private: its PIN is asked first.
click_for_window "$editor_title" "Token Editor" "Token Editor asked for no PIN"
pin_prompt="$new_window"
[[ "$(xdotool getwindowname "$pin_prompt")" == "Pellam"* ]] || fail "Token Editor opened \"$(xdotool getwindowname "$pin_prompt")\""
e2e_screenshot token_pin "$pin_prompt"
e2e_type_into "$pin_prompt" "$PELLAM_TOKEN_PIN"
e2e_do_for_window "the token editor did not open" xdotool key Return
token_editor="$new_window"
[[ "$(xdotool getwindowname "$token_editor")" == "Edit Token - "* ]] || {
  e2e_screenshot unexpected_window "$token_editor"
  fail "Token Editor opened \"$(xdotool getwindowname "$token_editor")\""
}
token_title=$(xdotool getwindowname "$token_editor")
token_title="${token_title% — Pellam}"
e2e_screenshot token_editor "$token_editor"
at=$(atspi point "$token_title" "Put the key of the chosen certificate on the token") ||
  fail "the token editor offers no key to put on the token"
# shellcheck disable=SC2086
xdotool mousemove $at click 1
key_listed() { atspi point "$token_title" "The key of" >/dev/null; }
e2e_wait_until "the key was not put on the token" key_listed
e2e_screenshot token_editor_key "$token_editor"
at=$(atspi point "$token_title" "Close") || fail "no Close in the token editor"
# shellcheck disable=SC2086
xdotool mousemove $at click 1
token_editor_gone() { ! xwininfo -id "$token_editor" 2>/dev/null | grep -q IsViewable; }
e2e_wait_until "Close did not close the token editor" token_editor_gone
e2e_screenshot certificates_on_token "$editor"

xdotool windowfocus --sync "$editor" key alt+o
editor_gone() { ! xwininfo -id "$editor" 2>/dev/null | grep -q IsViewable; }
e2e_wait_until "OK did not close the editor" editor_gone
# The button that opened the editor has the focus (Return would press it
# again, Alt+O goes to "Organization"): a click on OK.
at=$(atspi point "Account Properties - Work" "OK") || fail "no OK in the properties window"
# shellcheck disable=SC2086
xdotool mousemove $at click 1
e2e_account_properties_closed Work
e2e_stop_program

./read_inbox --certs Work st0re-pass >"$work/certs.txt" || fail "the account's certificates cannot be read"
[ "$(grep -cx 'key' "$work/certs.txt")" = 1 ] || { cat "$work/certs.txt"; fail "the account holds no one certificate with its key"; }
grep -vx 'key' "$work/certs.txt" | grep -vx 'no key' | grep -v '^token ' >"$work/own.pem"
openssl x509 -in "$work/own.pem" -noout -subject >"$work/subject.txt"
grep -qF "$address" "$work/subject.txt" || { cat "$work/subject.txt"; fail "the certificate is not named after $address"; }
openssl verify -purpose smimesign -CAfile "$work/own.pem" "$work/own.pem" ||
  fail "openssl does not take the certificate as its own root"
grep -qx 'token Pellam' "$work/certs.txt" || { cat "$work/certs.txt"; fail "the account's certificate refers to no token"; }
# The token holds a private key under the certificate's key identifier.
ski=$(openssl x509 -in "$work/own.pem" -noout -ext subjectKeyIdentifier | tail -1 | tr -d ' :' | tr 'A-F' 'a-f')
[ -n "$ski" ] || fail "the certificate has no key identifier"
module=$(dpkg -L libsofthsm2 | grep '/libsofthsm2\.so$' | head -1)
[ -n "$module" ] || fail "the SoftHSM2 module is not installed"
SOFTHSM2_CONF="$work/MAIL/softhsm2.conf" pkcs11-tool --module "$module" --login --pin "$PELLAM_TOKEN_PIN" \
  --list-objects --type privkey >"$work/token.txt" 2>&1 || { cat "$work/token.txt"; fail "pkcs11-tool cannot read the token"; }
grep -q "ID: *$ski\$" "$work/token.txt" || { cat "$work/token.txt"; fail "the token holds no key $ski"; }
echo "ok"
