proc main {} {
    set total 0
    set longest 0
    for {set n 1} {$n < 10000} {incr n} {
        set x $n
        set steps 0
        while {$x != 1} {
            if {$x % 2 == 0} {
                set x [expr {$x / 2}]
            } else {
                set x [expr {3 * $x + 1}]
            }
            incr steps
        }
        incr total $steps
        if {$steps > $longest} {
            set longest $steps
        }
    }
    puts "$total $longest"
}
main
