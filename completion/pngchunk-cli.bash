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
            COMPREPLY=($(compgen -W 'list extract insert remove check' -- "$cur"))
        fi
        return
    fi

    case $prev in
        -o | --output)
            _filedir
            return
            ;;
        -j | --jobs | --max-size)
            return  # a number
            ;;
    esac
    $split && return

    # After "--" every word is an argument, even one that starts with "-".
    local options_ended=false
    for ((i = i + 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && options_ended=true
    done

    if [[ $cur == -* ]] && ! $options_ended; then
        local options='--help -h'
        case $subcommand in
            list) options+=' --json' ;;
            extract) options+=' -o --output' ;;
            insert | remove) options+=' -o --output --force' ;;
            check) options+=' --json --strict -q --quiet -r --recursive -j --jobs --max-size' ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    case $subcommand in
        list | extract | insert | remove | check) _filedir ;;
    esac
} &&
    complete -F _pngchunk_cli pngchunk-cli pngchunk-cli.exe
