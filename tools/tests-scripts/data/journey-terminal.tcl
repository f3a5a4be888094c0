# A terminal-like window for the whole-journey test: a dark text area in a monospace font
# that shows every key typed into it, titled as the first argument, and appends each line
# ended with Return to the file named by the second argument (so the test knows what arrived).
#   wish journey-terminal.tcl "Journey Terminal" /tmp/typed.txt
package require Tk
set title [lindex $argv 0]
set logfile [lindex $argv 1]
wm title . $title
wm geometry . 720x400+1100+80
text .t -background "#101418" -foreground "#e8f0e8" -insertbackground "#e8f0e8" \
    -font {DejaVu\ Sans\ Mono 20} -borderwidth 0 -highlightthickness 0 -padx 12 -pady 10
pack .t -fill both -expand 1
.t insert end "\$ "
.t mark set promptEnd "end - 1 char"
.t mark gravity promptEnd left
focus .t
# Return ends the line: it is written to the log and a new prompt follows.
bind .t <Return> {
    set line [.t get promptEnd "end - 1 char"]
    if {$logfile ne ""} {
        set f [open $logfile a]
        puts $f $line
        close $f
    }
    .t insert end "\n\$ "
    .t mark set promptEnd "end - 1 char"
    .t see end
    break
}
