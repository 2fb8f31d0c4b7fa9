#include "platform/cli/scripts.h"

#include "platform/cli/complete.h"
#include "platform/text/text.h"

namespace dynamicdns::cli {
namespace {

// Placeholders: @PROG@ the program's name, @FUNC@ the name made fit for a function name,
// @REQUEST@ the completion request command.
constexpr std::string_view kBash = R"(# bash completion for @PROG@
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
)";

constexpr std::string_view kZsh = R"(#compdef @PROG@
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
)";

constexpr std::string_view kFish = R"(# fish completion for @PROG@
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
)";

constexpr std::string_view kPowerShell = R"(# powershell completion for @PROG@
#
# Load it with:  @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -le $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $program = $elements[0]
    $before = @($elements | Select-Object -Skip 1)
    # With the cursor at the end of a word, that word is the one being completed.
    if ($WordToComplete -ne '' -and $before.Count -gt 0) {
        $before = @($before | Select-Object -SkipLast 1)
    }
    $request = @('@REQUEST@') + $before + @($WordToComplete)
    # Every run of the program prints its start-up line first: it is no candidate.
    $lines = @(& $program @request 2>$null | Select-Object -Skip 1)
    foreach ($line in $lines) {
        if ($line -eq '' -or $line.StartsWith(':')) { continue }
        $name, $description = $line -split "`t", 2
        if (-not $description) { $description = $name }
        [System.Management.Automation.CompletionResult]::new(
            $name, $name, 'ParameterValue', $description)
    }
}
)";

std::string functionName(std::string_view program) {
  std::string name(program);
  for (char& c : name) {
    const bool word_char =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word_char) c = '_';
  }
  return name;
}

std::string_view templateFor(std::string_view shell) {
  if (shell == "bash") return kBash;
  if (shell == "zsh") return kZsh;
  if (shell == "fish") return kFish;
  if (shell == "powershell") return kPowerShell;
  return "";
}

}  // namespace

std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions) {
  std::string script(templateFor(shell));
  text::ReplaceAll(script, "@REQUEST@", descriptions ? kCompleteName : kCompleteNoDescName);
  text::ReplaceAll(script, "@FUNC@", functionName(program));
  text::ReplaceAll(script, "@PROG@", program);
  return script;
}

}  // namespace dynamicdns::cli
