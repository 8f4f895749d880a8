set a [lrepeat 100000 0]
for {set i 0} {$i < 100000} {incr i} {
    lset a $i $i
}
set s 0
for {set i 0} {$i < 100000} {incr i} {
    incr s [lindex $a $i]
}
puts $s
