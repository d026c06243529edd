# Sourced, not run. lumora_wine_prefix BUILD NAME makes (once) and selects a
# Wine prefix of our own, BUILD/NAME: Japanese locale, the dialog font
# ("MS UI Gothic", which Wine has not) replaced by a Japanese one, and windows
# framed by Wine itself. It sets WINEPREFIX and friends, and wine_env, the
# locale for the programs started through it; the calling shell keeps its own.
lumora_wine_prefix() {
  local build=$1 name=$2
  local locales="$build/locale"
  if [ ! -e "$locales/ja_JP.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$locales"
    localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" >/dev/null 2>&1 || [ -e "$locales/ja_JP.UTF-8/LC_CTYPE" ]
  fi
  wine_env=(env LOCPATH="$locales" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)
  export WINEPREFIX="$build/$name" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -e "$WINEPREFIX/.lumora-ready" ]; then
    rm -rf "$WINEPREFIX"
    "${wine_env[@]}" wineboot --init >/dev/null 2>&1
    "${wine_env[@]}" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d 'IPAGothic' /f >/dev/null 2>&1
    wineserver --wait
    touch "$WINEPREFIX/.lumora-ready"
  fi
  # With no window manager under Xvfb, hiding a window that a manager would
  # own waits two seconds for it.
  if [ ! -e "$WINEPREFIX/.lumora-unmanaged" ]; then
    "${wine_env[@]}" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver --wait
    touch "$WINEPREFIX/.lumora-unmanaged"
  fi
}
