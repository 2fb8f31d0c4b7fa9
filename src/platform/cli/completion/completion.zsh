#compdef @PROG@
# zsh completion for @PROG@
#
# Load it with:  source <(@PROG@ completion zsh)   (after compinit)

_@FUNC@() {
    local -a lines candidates
    local out line name
    out=$(${words[1]} @REQUEST@ "${(@Q)words[2,CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    # Every run of the program prints its start-up line first: it is no candidate.
    shift lines
    for line in "${lines[@]}"; do
        [[ -z $line || $line == :* ]] && continue
        name=${line%%$'\t'*}
        name=${name//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            candidates+=("$name:${line#*$'\t'}")
        else
            candidates+=("$name")
        fi
    done
    (( ${#candidates} )) || return 1
    _describe -t values '@PROG@' candidates
}

if [[ ${funcstack[1]} == _@FUNC@ ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @PROG@
fi
