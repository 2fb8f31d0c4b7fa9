# fish completion for @PROG@
#
# Load it with:  @PROG@ completion fish | source

function __@FUNC@_complete
    set -l words (commandline -opc)
    set -l program $words[1]
    set -e words[1]
    set -l current (commandline -ct)
    set -l lines ($program @REQUEST@ $words "$current" 2>/dev/null)
    # Every run of the program prints its start-up line first: it is no candidate.
    set -e lines[1]
    for line in $lines
        switch $line
            case '' ':*'
                continue
        end
        printf '%s\n' $line
    end
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@FUNC@_complete)'
