# Longest common subsequence of two 400-character texts: a 401 x 401 table
# filled in nested loops (the texts are the decimal byte values the script's
# string + byte appends, its int k the truncated exact (22i/3) % 4).
n=400
a=""; b=""
for i in range(n):
    k=(22*i%12)//3; a+=str(ord("acgt"[k]))
    k=(i*5+1)%4; b+=str(ord("acgt"[k]))
dp=[[0]*(n+1) for _ in range(n+1)]
for i in range(1,n+1):
    for j in range(1,n+1):
        if a[i-1]==b[j-1]: dp[i][j]=dp[i-1][j-1]+1
        elif dp[i-1][j]>=dp[i][j-1]: dp[i][j]=dp[i-1][j]
        else: dp[i][j]=dp[i][j-1]
print(dp[n][n], len(a))
