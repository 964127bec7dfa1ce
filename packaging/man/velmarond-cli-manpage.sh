#!/bin/sh
# Writes the velmarond-cli manual page to standard output from the program's own help texts, so the
# page lists exactly the verbs the program has: a new verb appears in it with the next build.
# Usage: velmarond-cli-manpage.sh PATH-TO-VELMAROND-CLI VERSION
set -eu
cli=$1
version=$2

# roff escapes: backslashes first, hyphens as \- so options can be searched and copied, and a
# leading dot or quote must not start a request.
roff() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

overview=$("$cli" help) || { echo "velmarond-cli-manpage: \"$cli help\" failed" >&2; exit 1; }
# The overview lists one verb a line after "verbs:", as two blanks, the name, blanks and a summary.
verbs=$(printf '%s\n' "$overview" | awk '/^verbs:/ { list = 1; next } list && /^  [^ ]/ { print $1 }')
if [ -z "$verbs" ]; then
  echo "velmarond-cli-manpage: no verbs in the output of \"$cli help\"" >&2
  exit 1
fi

cat <<HEADER
.TH VELMAROND\\-CLI 1 "" "Velmarond $version" "User Commands"
.nh
.SH NAME
velmarond\\-cli \\- burn, check and inspect optical discs from a terminal
.SH SYNOPSIS
.B velmarond\\-cli
.I VERB
.RI [ ARGUMENTS ...]
.br
.B velmarond\\-cli help
.RI [ VERB ]
.SH DESCRIPTION
.B velmarond\\-cli
does the jobs of the Velmarond desktop application from a terminal, for scripts.
It drives optical recorders itself with SCSI MMC commands through the Linux SG_IO pass\\-through,
and drives virtual recorders: emulated drives whose medium is kept in a folder.
Drives are named by letter, as the
.B drives
verb lists them.
.SH VERBS
HEADER

for verb in $verbs; do
  summary=$(printf '%s\n' "$overview" | awk -v verb="$verb" '/^verbs:/ { list = 1; next }
    list && $1 == verb { sub(/^  [^ ]+ +/, ""); print; exit }')
  usage=$("$cli" help "$verb") || { echo "velmarond-cli-manpage: \"$cli help $verb\" failed" >&2; exit 1; }
  printf '.SS %s\n' "$(printf '%s\n' "$verb" | roff)"
  printf '%s\n' "$summary" | roff
  printf '.PP\n.RS 4\n.nf\n'
  # The first line starts with "usage: velmarond-cli ", further forms of the verb follow under the
  # program name without it, and wrapped lines are indented deeper still: give every form the program
  # name and keep the wrapped lines where they were relative to their form.
  printf '%s\n' "$usage" |
    sed -e '1s/^usage: //' -e '2,$s/^       //' -e '2,$s/^\([^ ]\)/velmarond-cli \1/' \
        -e '2,$s/^ /               /' | roff
  printf '.fi\n.RE\n'
done

cat <<'FOOTER'
.SH EXIT STATUS
.TP
.B 0
The job succeeded.
.TP
.B 1
The job failed; the reason is printed on standard error.
.TP
.B 2
The arguments were wrong; the verb's usage is printed on standard error.
.SH ENVIRONMENT
.TP
.B VELMAROND_VIRTUAL_RECORDERS
A colon\-separated list of virtual recorder folders, made with
.BR "velmarond\-cli vrec create" ,
that appear as drives after the physical ones.
.SH SEE ALSO
.BR velmarond (1),
.BR xorriso (1),
.BR cdrskin (1)
FOOTER
