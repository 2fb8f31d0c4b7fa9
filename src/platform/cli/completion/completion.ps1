# powershell completion for @PROG@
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
