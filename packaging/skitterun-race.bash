# bash completion for skitterun-race; needs nothing but bash itself.
_skitterun_race() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
  local IFS=$'\n'
  case $previous in
    --brains | --save-mazes | --record)
      COMPREPLY=($(compgen -d -- "$current"))
      return
      ;;
    --maze)
      COMPREPLY=($(compgen -f -X '!*.[Mm][Aa][Zz]' -- "$current") $(compgen -d -- "$current"))
      return
      ;;
    --trace | --snapshot | --merge)
      COMPREPLY=($(compgen -f -- "$current"))
      return
      ;;
    --density)
      COMPREPLY=($(compgen -W $'-3\n-2\n-1\n0\n1\n2\nDark Silly\nDark Easy\nA Bit Dark\nOptimal Density\nA Bit Light\nLight Easy' -- "$current"))
      return
      ;;
    --format)
      COMPREPLY=($(compgen -W $'text\ncsv\njson' -- "$current"))
      return
      ;;
    --generate | --seed | --max-turns | --jobs | --decision-limit | --time-limit | --trace-slots | --trace-races | --snapshot-at | --shard)
      COMPREPLY=()
      return
      ;;
  esac
  COMPREPLY=($(compgen -W $'--brains\n--maze\n--generate\n--density\n--seed\n--max-turns\n--decision-limit\n--time-limit\n--rotate\n--jobs\n--format\n--trace\n--trace-slots\n--trace-races\n--save-mazes\n--snapshot\n--snapshot-at\n--trails\n--record\n--shard\n--merge\n--check\n--quiet\n--help\n--version' -- "$current"))
}
complete -o filenames -F _skitterun_race skitterun-race
