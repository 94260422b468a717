# bash completion for pngchunk-cli: subcommands, their options, file names.
# Loaded on demand by bash-completion from share/bash-completion/completions/.
# The words come from the program itself (pngchunk-cli --completion), from
# the one table of its subcommands and options: nothing here to keep up.

_pngchunk_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # The subcommand is the first word after the program that is not an option.
    local subcommand="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) subcommand=${words[i]}; break ;;
        esac
    done

    if [[ -z $subcommand ]]; then
        local listed word commands="" options=""
        listed=$(LC_ALL=C "${words[0]}" --completion 2>/dev/null)
        for word in $listed; do
            if [[ $word == -* ]]; then options+=" $word"; else commands+=" $word"; fi
        done
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    # The subcommand's options, and what the value after the previous word is.
    local long short kind options="" value=""
    while read -r long short kind; do
        options+=" $long"
        [[ $short != - ]] && options+=" $short"
        [[ $prev == "$long" || $prev == "$short" ]] && value=$kind
    done < <(LC_ALL=C "${words[0]}" --completion "$subcommand" 2>/dev/null)

    # Values with a fixed set of words.
    case $prev in
        --srgb)
            COMPREPLY=($(compgen -W "perceptual relative saturation absolute" -- "$cur"))
            return
            ;;
        --time)
            COMPREPLY=($(compgen -W "now" -- "$cur"))
            return
            ;;
    esac

    case $value in
        path)
            _filedir
            return
            ;;
        keyword-path)
            # KEYWORD=PATH: what follows the first '=' is a file name.
            if [[ $cur == *=* ]]; then
                local keyword=${cur%%=*}
                cur=${cur#*=}
                _filedir
                COMPREPLY=("${COMPREPLY[@]/#/$keyword=}")
            fi
            return
            ;;
        word)
            return
            ;;
    esac
    $split && return

    # After "--" every word is an argument, even one that starts with "-".
    local options_ended=false
    for ((i = i + 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && options_ended=true
    done

    if [[ $cur == -* ]] && ! $options_ended; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    _filedir
} &&
    complete -F _pngchunk_cli pngchunk-cli pngchunk-cli.exe
