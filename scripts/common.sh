# Shared by run.sh and test.sh: the Debian packages the build and the tests need, installed
# when missing, then a configured and built tree in build/.
set -euo pipefail

TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$TOP/build"

# What the program needs to build and run. The charts' CMake files need the OpenGL ones, which
# qt6-charts-dev does not pull in.
BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev libfontconfig-dev qt6-charts-dev libqt6charts6 libqt6opengl6-dev
    qt6-translations-l10n
    libsqlite3-dev libsodium-dev libcups2-dev
    libgsf-1-dev libcurl4-openssl-dev libpq-dev
    fp-utils
    fonts-noto-cjk
)
# Printing: the CUPS spooler and a PDF printer, so a receipt prints on any machine. poppler-utils
# gives the PDF printer a renderer that keeps the text searchable (and pdftotext for the tests).
PRINT_PACKAGES=(
    cups cups-bsd printer-driver-cups-pdf poppler-utils
)
# The desktop side of the program: F1 opens the help file (a CHM) with the desktop's default
# handler, which xdg-open finds through the viewer's desktop entry.
DESKTOP_PACKAGES=(
    xchm xdg-utils desktop-file-utils shared-mime-info
)
# What the tests and benchmarks need on top. The help file is checked with chmlib's extractor and
# as a person sees it: the viewer on Xvfb, a screenshot (ImageMagick) read back by OCR.
TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-xlrd python3-xlwt libreoffice-calc-nogui
    postgresql
    xvfb dbus-x11 fcitx5 fcitx5-pinyin fcitx5-frontend-qt6 xdotool
    clang libclang-rt-14-dev clang-format
    libchm-bin xchm imagemagick tesseract-ocr tesseract-ocr-chi-sim
    dpkg-dev xauth desktop-file-utils
)
# Making the Debian package: dpkg-shlibdeps finds the linked libraries, lintian checks the result.
PACKAGE_PACKAGES=(
    dpkg-dev lintian
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Please install as root: $*" >&2
        return 1
    fi
}

install_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
    fi
}

# TILLWRIGHT_WERROR=ON in the environment makes every compiler warning an error (CI sets it).
build_tree() {
    local tests="$1"
    local werror="${TILLWRIGHT_WERROR:-OFF}"
    if [ ! -f "$BUILD/build.ninja" ]; then
        cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DTILLWRIGHT_BUILD_TESTS="$tests" -DTILLWRIGHT_BUILD_BENCH="$tests" -DTILLWRIGHT_WERROR="$werror"
    elif [ "$tests" = ON ]; then
        cmake "$BUILD" -DTILLWRIGHT_BUILD_TESTS=ON -DTILLWRIGHT_BUILD_BENCH=ON -DTILLWRIGHT_WERROR="$werror" >/dev/null
    fi
    cmake --build "$BUILD" --parallel "$(nproc)"
}

# CUPS answers when lpstat can reach its scheduler.
cups_running() {
    [[ "$(timeout 10 lpstat -r </dev/null 2>/dev/null)" == *"scheduler is running"* ]]
}

# Starts the scheduler when it is not running: through systemd where there is one, else the
# daemon itself (it detaches at once). Gives up after a few seconds instead of waiting for ever.
start_cups() {
    cups_running && return 0
    if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
        as_root timeout 30 systemctl start cups </dev/null >/dev/null 2>&1 || true
    fi
    if ! cups_running && command -v cupsd >/dev/null 2>&1; then
        as_root timeout 30 cupsd </dev/null >/dev/null 2>&1 || true
    fi
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
        cups_running && return 0
        sleep 1
    done
    echo "CUPS is not running; printing will report that no printer can be found." >&2
    return 1
}

# Adds a cups-pdf printer of that name unless it exists. Its PDFs land in the printing user's
# ~/PDF (the Out setting of /etc/cups/cups-pdf.conf).
# Label=2 ends every file name with "-job_<id>", so a test finds its own job's file among others.
add_pdf_printer() {
    local name="$1"
    if timeout 10 lpstat -v "$name" </dev/null >/dev/null 2>&1; then
        as_root timeout 60 lpadmin -p "$name" -o Label=2 </dev/null >/dev/null 2>&1 || true
        return 0
    fi
    local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
    if [ ! -f "$ppd" ]; then
        echo "No cups-pdf driver; printer $name not added." >&2
        return 1
    fi
    as_root timeout 60 lpadmin -p "$name" -E -v cups-pdf:/ -P "$ppd" \
        -o pdftops-renderer-default=pdftocairo -o printer-error-policy=abort-job -o Label=2 </dev/null >/dev/null 2>&1 &&
        echo "Added the PDF printer $name (PDFs go to ~/PDF)." || {
        echo "Could not add the PDF printer $name." >&2
        return 1
    }
}

# Is there any printer at all?
have_printer() {
    [ -n "$(timeout 10 lpstat -e </dev/null 2>/dev/null)" ]
}
