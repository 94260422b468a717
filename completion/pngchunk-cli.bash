# bash completion for pngchunk-cli: subcommands, their options, file names,
# and what a FILE already typed holds: its chunk types and numbers where a
# CHUNK is expected, its text keywords for --get and --delete.
# Loaded on demand by bash-completion from share/bash-completion/completions/.
# The words come from the program itself (pngchunk-cli --completion), from
# the one table of its subcommands and options: nothing here to keep up.

# A word as the shell reads it, without running anything: its quotes and
# backslashes gone, a leading ~/ the home folder.
_pngchunk_cli_unquote()
{
    local word=$1 out="" c quote="" j
    [[ $word == "~/"* ]] && word="$HOME/${word:2}"
    for ((j = 0; j < ${#word}; j++)); do
        c=${word:j:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=""; else out+=$c; fi
        elif [[ $c == "\\" ]]; then
            ((j++))
            out+=${word:j:1}
        elif [[ -z $quote && ( $c == "'" || $c == '"' ) ]]; then
            quote=$c
        elif [[ $quote == '"' && $c == '"' ]]; then
            quote=""
        else
            out+=$c
        fi
    done
    printf '%s' "$out"
}

# Offers each line of standard input that starts with what is typed, quoted
# for the command line (a keyword may hold spaces).
_pngchunk_cli_offer()
{
    local typed line
    typed=$(_pngchunk_cli_unquote "$cur")
    while IFS= read -r line; do
        [[ -n $line && $line == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
    done
}

# The chunk types of FILE, each once; nothing when it cannot be read.
_pngchunk_cli_types()
{
    [[ -f $2 ]] || return
    LC_ALL=C "$1" list --json -- "$2" 2>/dev/null |
        grep -o '"type":"[^"\\]*"' | sed 's/^"type":"//; s/"$//' | sort -u
}

# The chunk numbers of FILE.
_pngchunk_cli_numbers()
{
    [[ -f $2 ]] || return
    LC_ALL=C "$1" list --json -- "$2" 2>/dev/null | grep -o '"index":[0-9]*' | sed 's/^"index"://'
}

# The keywords of the text chunks of the FILEs, each once, their texts not
# decoded (--max-size 0); nothing for a file that cannot be read.
_pngchunk_cli_keywords()
{
    local program=$1 file files=()
    shift
    for file; do [[ -f $file ]] && files+=("$file"); done
    ((${#files[@]})) || return
    LC_ALL=C "$program" text --json --max-size 0 -- "${files[@]}" 2>/dev/null |
        grep -o '"keyword":"\([^"\\]\|\\.\)*"' |
        sed 's/^"keyword":"//; s/"$//; s/\\"/"/g; s/\\\\/\\/g' | sort -u
}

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

    # The subcommand's options, those that take a value, and what the value
    # after the previous word is.
    local long short kind options="" value="" takes_value=" "
    while read -r long short kind; do
        options+=" $long"
        [[ $short != - ]] && options+=" $short"
        if [[ $kind != none ]]; then
            takes_value+="$long "
            [[ $short != - ]] && takes_value+="$short "
        fi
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
    # The operands typed so far (FILE, CHUNK...), as the program will read
    # them: every word that is neither an option nor an option's value.
    local operands=() options_ended=false word
    for ((i = i + 1; i < cword; i++)); do
        word=${words[i]}
        if $options_ended || [[ $word != -* || $word == - ]]; then
            operands+=("$(_pngchunk_cli_unquote "$word")")
        elif [[ $word == -- ]]; then
            options_ended=true
        elif [[ $word != *=* && $takes_value == *" $word "* ]]; then
            ((i++))  # its value
        fi
    done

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
            case $prev in
                --at)
                    COMPREPLY=($(compgen -W "auto end idat" -- "$cur"))
                    [[ $cur == [0-9]* ]] &&
                        _pngchunk_cli_offer < <(_pngchunk_cli_numbers "${words[0]}" "${operands[0]}")
                    ;;
                --get | --delete)
                    _pngchunk_cli_offer < <(_pngchunk_cli_keywords "${words[0]}" "${operands[@]}")
                    ;;
            esac
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]] && ! $options_ended; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # Where a chunk is expected, the chunks of FILE; never file names.
    if ((${#operands[@]} >= 1)); then
        case $subcommand in
            extract | remove)
                if [[ $cur == [0-9]* ]]; then
                    _pngchunk_cli_offer < <(_pngchunk_cli_numbers "${words[0]}" "${operands[0]}")
                else
                    _pngchunk_cli_offer < <(_pngchunk_cli_types "${words[0]}" "${operands[0]}")
                fi
                return
                ;;
            insert)
                # TYPE is a new type: nothing to offer. DATA is a file.
                ((${#operands[@]} == 1)) && return
                ;;
        esac
    fi

    _filedir
} &&
    complete -F _pngchunk_cli pngchunk-cli pngchunk-cli.exe
