# bash completion for pngchunk-cli: subcommands, their options, file names.
# Loaded on demand by bash-completion from share/bash-completion/completions/.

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
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help -h --version -V' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'list check text extract insert remove strip' -- "$cur"))
        fi
        return
    fi

    case $prev in
        -o | --output)
            _filedir
            return
            ;;
        --set-file)
            # KEYWORD=PATH: what follows the first '=' is a file name.
            if [[ $cur == *=* ]]; then
                local keyword=${cur%%=*}
                cur=${cur#*=}
                _filedir
                COMPREPLY=("${COMPREPLY[@]/#/$keyword=}")
            fi
            return
            ;;
        -j | --jobs | --max-size | --at | --keep | --only | --get | --set | --delete | --lang)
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
        # The subcommand's own help lists its options: they are read from
        # there, so the completion always offers what the program takes.
        local options
        options=$(LC_ALL=C "${words[0]}" "$subcommand" --help 2>/dev/null |
            sed -n 's/^ *\(-[a-zA-Z]\), \(--[a-z-]*\).*/\1 \2/p; s/^ *\(--[a-z-]*\).*/\1/p')
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    _filedir
} &&
    complete -F _pngchunk_cli pngchunk-cli pngchunk-cli.exe
