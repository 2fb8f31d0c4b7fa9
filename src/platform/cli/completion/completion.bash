# bash completion for @PROG@
#
# Load it with:  source <(@PROG@ completion bash)

_@FUNC@_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local -a before=()
    ((COMP_CWORD > 1)) && before=("${COMP_WORDS[@]:1:COMP_CWORD-1}")
    local out
    out=$("${COMP_WORDS[0]}" @REQUEST@ "${before[@]}" "$cur" 2>/dev/null) || return 0

    local -a names=() descs=()
    local line started=
    while IFS= read -r line; do
        # Every run of the program prints its start-up line first: it is no candidate.
        if [[ -z $started ]]; then
            started=1
            continue
        fi
        [[ -z $line || $line == :* ]] && continue
        names+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            descs+=("${line#*$'\t'}")
        else
            descs+=("")
        fi
    done <<<"$out"

    COMPREPLY=("${names[@]}")
    # Descriptions only decorate a list of several candidates, which bash shows but does not
    # insert; menu completion (COMP_TYPE 37 or 42) inserts whole entries, so it gets bare names.
    if ((${#names[@]} < 2)) || [[ $COMP_TYPE == 37 || $COMP_TYPE == 42 ]]; then
        return 0
    fi
    local width=0 i
    for i in "${!names[@]}"; do
        ((${#names[i]} > width)) && width=${#names[i]}
    done
    for i in "${!names[@]}"; do
        if [[ -n ${descs[i]} ]]; then
            COMPREPLY[i]=$(printf '%-*s  (%s)' "$width" "${names[i]}" "${descs[i]}")
        fi
    done
    return 0
}

complete -F _@FUNC@_complete @PROG@
